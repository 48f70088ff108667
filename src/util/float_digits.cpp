/*
 * Turns a double into its shortest round-tripping decimal digits and lays them out as text. A
 * caller runs append_sign_or_special first and writes digits only when it returns false, so
 * shortest_digits is never given a NaN, an infinity or a zero.
 */
#include "util/float_digits.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orv {

FloatDigits shortest_digits(double v) {
  // The scientific form of to_chars gives the shortest round-tripping digits; fixed
  // formatting would print the exact binary expansion (1e23 -> 99999999999999991611392).
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci - 1, std::fabs(v), std::chars_format::scientific);
  *res.ptr = '\0';  // atoi below reads the exponent up to the terminator
  FloatDigits d;
  const char* p = sci;
  // Copies the digits without the point and stops at the 'e': "1.5e-07" gives buf "15" and leaves
  // p on the 'e'.
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') d.buf[d.len++] = *p;
  // atoi reads the sign and any leading zeros, so "-07" gives -7.
  d.exp = std::atoi(p + 1);
  while (d.len > 1 && d.buf[d.len - 1] == '0') --d.len;
  return d;
}

void append_positional(std::string& out, const FloatDigits& d, bool point_zero) {
  // With buf "15": exp 3 gives "1500", exp 0 gives "1.5", and exp -4 gives "0.00015" through the
  // last branch.
  if (d.exp >= d.len - 1) {
    out.append(d.buf, static_cast<std::size_t>(d.len));
    out.append(static_cast<std::size_t>(d.exp - (d.len - 1)), '0');
    if (point_zero) out += ".0";
  } else if (d.exp >= 0) {
    out.append(d.buf, static_cast<std::size_t>(d.exp + 1));
    out.push_back('.');
    out.append(d.buf + d.exp + 1, static_cast<std::size_t>(d.len - d.exp - 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp - 1), '0');
    out.append(d.buf, static_cast<std::size_t>(d.len));
  }
}

void append_exponent_form(std::string& out, const FloatDigits& d) {
  out.push_back(d.buf[0]);
  if (d.len > 1) {
    out.push_back('.');
    out.append(d.buf + 1, static_cast<std::size_t>(d.len - 1));
  }
  out.push_back('e');
  out += std::to_string(d.exp);
}

bool append_sign_or_special(std::string& out, double v, std::string_view zero) {
  if (std::isnan(v)) {
    out += "NaN";
    return true;
  }
  if (std::signbit(v)) out.push_back('-');
  if (std::isinf(v)) {
    out += "inf";
    return true;
  }
  if (v == 0.0) {
    out += zero;
    return true;
  }
  return false;
}

}  // namespace orv
