/*
 * Checks UTF-8, finds Unicode white space and parses numbers for the file-format readers. The
 * white-space functions all go through one decoder, so a byte that fails to decode is never taken
 * as white space and stays inside a field. The number parsers check their grammar by hand and
 * report failures as kinds whose wording float_error_text and int_error_text supply.
 */
#include "dataset_library/common/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace orv::ds {

namespace {

// Length of the UTF-8 sequence starting at s[i] and its code point; 0 when invalid.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // The lead byte's high bits give the sequence length and the smallest code point that length may
  // carry; for example, 0xC0 0x80 decodes to 0, which is below 0x80, so it is rejected as
  // overlong.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid rather than read past.
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The code points with the Unicode White_Space property, including U+0085 and the no-break spaces.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the white-space character at s[i], or 0 when s[i] starts anything else.
std::size_t space_at(std::string_view s, std::size_t i) {
  char32_t cp;
  const std::size_t len = decode(s, i, cp);
  if (len == 0) return 0;
  return is_unicode_space(cp) ? len : 0;
}

// Length of the white-space character that ends s, or 0.
std::size_t space_before(std::string_view s) {
  // Callers pass non-empty text. It steps back over continuation bytes to the start of the last
  // character and accepts that character only if its decoded length reaches exactly to the end;
  // for example, 'a' followed by a stray 0x80 backs up to 'a', which is no space, so the result is
  // 0.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  const std::size_t len = space_at(s, i);
  return len == s.size() - i ? len : 0;
}

// Only a is folded to lower case, so b must already be lower case, as the literals from parse_f64
// are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decode(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = space_at(s, i);
    if (len == 0) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  while (!s.empty()) {
    const std::size_t len = space_before(s);
    if (len == 0) break;
    s.remove_suffix(len);
  }
  return s;
}

bool is_blank(std::string_view s) { return trim_start(s).empty(); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> fields;
  split_whitespace(s, fields);
  return fields;
}

// clear keeps the vector's capacity, so a caller passing the same vector for each line reuses its
// storage. An invalid byte advances by one and counts as field content: 'a', 0xFF, space, 'b'
// gives the fields 'a' plus 0xFF, and 'b'.
void split_whitespace(std::string_view s, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = space_at(s, i);
    if (len != 0) {
      i += len;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && space_at(s, i) == 0) {
      char32_t cp;
      const std::size_t l = decode(s, i, cp);
      i += l == 0 ? 1 : l;
    }
    fields.push_back(s.substr(start, i - start));
  }
}

std::string_view first_field(std::string_view s) {
  s = trim_start(s);
  std::size_t i = 0;
  while (i < s.size() && space_at(s, i) == 0) {
    char32_t cp;
    const std::size_t l = decode(s, i, cp);
    i += l == 0 ? 1 : l;
  }
  return s.substr(0, i);
}

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

const char* float_error_text(FloatError e) {
  return e == FloatError::Empty ? "cannot parse float from empty string" : "invalid float literal";
}

const char* int_error_text(IntError e) {
  switch (e) {
    case IntError::Empty:
      return "cannot parse integer from empty string";
    case IntError::InvalidDigit:
      return "invalid digit found in string";
    case IntError::PosOverflow:
      return "number too large to fit in target type";
    case IntError::NegOverflow:
      return "number too small to fit in target type";
  }
  return "invalid digit found in string";
}

bool parse_f64(std::string_view s, double& out, FloatError& err) {
  if (s.empty()) {
    err = FloatError::Empty;
    return false;
  }
  err = FloatError::Invalid;
  std::string_view body = s;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Special values must match the whole text after the sign, so 'infx' falls through to the digit
  // grammar and fails there.
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (iequals(body, "nan")) {
    out = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  // digits [. digits] [(e|E) [sign] digits], one mantissa digit at least
  std::size_t i = 0;
  const std::size_t int_start = i;
  while (i < body.size() && is_digit(body[i])) ++i;
  const std::size_t int_end = i;
  std::size_t frac_start = i, frac_end = i;
  if (i < body.size() && body[i] == '.') {
    frac_start = ++i;
    while (i < body.size() && is_digit(body[i])) ++i;
    frac_end = i;
  }
  // At least one digit is needed before or after the point: '.' and 'e5' fail, while '5.' and '.5'
  // pass.
  if (int_end == int_start && frac_end == frac_start) return false;
  std::int64_t exp10 = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    if (i == body.size()) return false;
    for (; i < body.size(); ++i) {
      if (!is_digit(body[i])) return false;
      // Digits past a billion stop adding. The exponent only has to stay large enough to decide
      // overflow against underflow, and capping it keeps int64 from overflowing.
      if (exp10 < 1'000'000'000) exp10 = exp10 * 10 + (body[i] - '0');
    }
    if (exp_negative) exp10 = -exp10;
  }
  if (i != body.size()) return false;

  // from_chars takes no "+" and reads the same grammar.
  const char* first = negative ? body.data() - 1 : body.data();
  double v = 0.0;
  const auto r = std::from_chars(first, body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // The decimal exponent of the leading non-zero digit decides between overflow and underflow.
    std::int64_t lead = 0;
    std::size_t k = int_start;
    while (k < int_end && body[k] == '0') ++k;
    if (k < int_end) {
      // lead is the power of ten of the leading non-zero digit. '123e400' gives 2 + 400 and rounds
      // to infinity; '0.00012e-400' gives -4 - 400 and rounds to zero.
      lead = static_cast<std::int64_t>(int_end - k) - 1;
    } else {
      std::size_t q = frac_start;
      while (q < frac_end && body[q] == '0') ++q;
      lead = -static_cast<std::int64_t>(q - frac_start) - 1;
    }
    // The sign is kept, so '-1e400' gives negative infinity and '-1e-400' gives negative zero.
    const double mag = lead + exp10 >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    v = negative ? -mag : mag;
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return false;
  }
  out = v;
  return true;
}

// A lone '+' is InvalidDigit rather than Empty, and a '-' is InvalidDigit because only '+' is
// skipped.
bool parse_u64(std::string_view s, std::uint64_t& out, IntError& err) {
  if (s.empty()) {
    err = IntError::Empty;
    return false;
  }
  if (s[0] == '+') {
    s.remove_prefix(1);
    if (s.empty()) {
      err = IntError::InvalidDigit;
      return false;
    }
  }
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) {
      err = IntError::InvalidDigit;
      return false;
    }
    const auto d = static_cast<std::uint64_t>(c - '0');
    // v * 10 + d fits exactly when v <= (max - d) / 10. With v = 1844674407370955161, d = 5 passes
    // and d = 6 overflows.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
      err = IntError::PosOverflow;
      return false;
    }
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool parse_i32(std::string_view s, std::int32_t& out, IntError& err) {
  if (s.empty()) {
    err = IntError::Empty;
    return false;
  }
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) {
      err = IntError::InvalidDigit;
      return false;
    }
  }
  // v is 64-bit and checked after every digit, so it never gets more than one step past the int32
  // range and cannot overflow itself.
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) {
      err = IntError::InvalidDigit;
      return false;
    }
    // Negative numbers accumulate downward, so '-2147483648' reaches the int32 minimum exactly,
    // although its magnitude 2147483648 does not fit in int32.
    v = v * 10 + (negative ? -(c - '0') : (c - '0'));
    if (v > std::numeric_limits<std::int32_t>::max()) {
      err = IntError::PosOverflow;
      return false;
    }
    if (v < std::numeric_limits<std::int32_t>::min()) {
      err = IntError::NegOverflow;
      return false;
    }
  }
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace orv::ds
