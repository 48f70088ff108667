/*
 * Appends the text of a double, a quoted string or an index list to a caller's string, and each
 * string-returning form fills an empty string through its append form. Float text comes from
 * shortest_digits, laid out positionally or in exponent form according to the value's magnitude.
 * The JSON form and the debug form switch layouts at different decades.
 */
#include "util/value_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/float_digits.hpp"

namespace orv {

void append_float_debug_text(std::string& out, double v) {
  if (append_sign_or_special(out, v, "0.0")) return;
  const FloatDigits d = shortest_digits(v);
  double a = std::fabs(v);
  // Debug text keeps 0.0001 positional but writes 0.00009 and anything from 1e16 up in exponent
  // form.
  if (a >= 1e16 || a < 1e-4) {
    append_exponent_form(out, d);
  } else {
    append_positional(out, d, true);
  }
}

std::string float_debug_text(double v) {
  std::string s;
  append_float_debug_text(s, v);
  return s;
}

void append_json_number(std::string& out, double v) {
  // Whole numbers within 64 bits, the usual forall values, first.
  if (v >= -9223372036854775808.0 && v < 9223372036854775808.0) {
    const auto i = static_cast<std::int64_t>(v);
    if (static_cast<double>(i) == v) {
      char digits[24];
      const auto res = std::to_chars(digits, digits + sizeof digits, i);
      out.append(digits, res.ptr);
      return;
    }
  }
  // NaN and infinities give NaN here and fail the test; an integral value beyond 64 bits
  // saturates, so 1e20 appends 9223372036854775807.
  if (v - std::trunc(v) == 0.0) {
    // Integral (NaN and infinities never get here): saturate into 64 bits.
    std::int64_t i;
    if (v >= 9223372036854775808.0) {
      i = std::numeric_limits<std::int64_t>::max();
    } else if (v <= -9223372036854775808.0) {
      i = std::numeric_limits<std::int64_t>::min();
    } else {
      i = static_cast<std::int64_t>(v);
    }
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, i);
    out.append(digits, res.ptr);
    return;
  }
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) out.push_back('-');
  const FloatDigits d = shortest_digits(v);
  // Decimal exponent of the digit after the last one: 10^(kk-1) <= |v| < 10^kk.
  int kk = d.exp + 1;
  // With 1e-5, kk is -4 and the digits stay positional; with 1e-6, kk is -5 and exponent form is
  // used.
  if (kk > -5 && kk <= 16) {
    append_positional(out, d, false);
  } else {
    append_exponent_form(out, d);
  }
}

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void append_index_list(std::string& out, std::span<const std::uint64_t> indices) {
  // An empty span appends "[]".
  out.push_back('[');
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(indices[i]);
  }
  out.push_back(']');
}

std::string index_list_text(std::span<const std::uint64_t> indices) {
  std::string s;
  append_index_list(s, indices);
  return s;
}

}  // namespace orv
