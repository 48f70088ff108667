/*
 * Implements the legacy JSON reader and writer. The Reader walks a string_view with one index, and
 * SeqAccess, MapAccess and the read_* helpers pull values from it one at a time. Errors thrown at
 * the reader carry a line and column found by rescanning the text up to that index. Errors from
 * custom start without a position and get one later through Reader::fix. The writer functions
 * append compact JSON to a string the caller owns.
 */
#include "old_sample_set/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "old_sample_set/text.hpp"
#include "util/value_text.hpp"

namespace orv::legacy::json {

std::string ParseError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Thrown without a position so that the enclosing reader can add its own when it catches the
// error.
void custom(std::string message) { throw ParseError{std::move(message)}; }

void invalid_length(std::size_t n, std::string_view expecting) {
  // For example, invalid_length(2, "3 elements") gives "invalid length 2, expected 3 elements".
  custom("invalid length " + std::to_string(n) + ", expected " + std::string(expecting));
}
void missing_field(std::string_view name) { custom("missing field `" + std::string(name) + "`"); }
void duplicate_field(std::string_view name) { custom("duplicate field `" + std::string(name) + "`"); }

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Floats use append_json_float, so an error message shows a number the same way the writer would
// print it.
std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Negative: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float: break;
  }
  std::string s = "floating point `";
  append_json_float(s, n.f);
  return s + "`";
}

// Integers above 2^53 are rounded to the nearest double.
double as_double(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return static_cast<double>(n.u);
    case Number::Kind::Negative: return static_cast<double>(n.i);
    case Number::Kind::Float: break;
  }
  return n.f;
}

// Encodes one code point as 1 to 4 UTF-8 bytes; for example, U+00E9 gives 0xC3 0xA9. parse_string
// never passes a surrogate here, and a surrogate pair combines to at most 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader.

Reader::Position Reader::position_of(std::size_t index) const {
  // Line is 1-based. Column counts bytes since the line start, so at an index just past a consumed
  // byte it equals that byte's 1-based column. Right after a newline it is 0.
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  return Position{line, index - start_of_line};
}

void Reader::error_here(std::string message) const {
  Position p = position_of(i_);
  throw ParseError{std::move(message), true, p.line, p.column};
}

void Reader::error_peek(std::string message) const {
  // Points one byte further and is clamped to the text's end, so the column is that of the byte
  // that was only peeked.
  Position p = position_of(i_ + 1 < s_.size() ? i_ + 1 : s_.size());
  throw ParseError{std::move(message), true, p.line, p.column};
}

void Reader::fix(ParseError& e) const {
  // Keeps an earlier position, so an error raised deep inside a value keeps the spot where it
  // actually failed.
  if (e.positioned) return;
  Position p = position_of(i_);
  e.positioned = true;
  e.line = p.line;
  e.column = p.column;
}

int Reader::peek_ws() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    // Only the four JSON whitespace bytes are skipped.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++i_;
  }
  return peek();
}

void Reader::parse_ident(const char* rest) {
  for (const char* p = rest; *p != '\0'; ++p) {
    if (i_ >= s_.size()) error_here("EOF while parsing a value");
    // Each byte is consumed before it is compared, so a mismatch is reported just after the wrong
    // byte.
    if (s_[i_++] != *p) error_here("expected ident");
  }
}

std::uint32_t Reader::hex_escape() {
  // With fewer than four bytes left, the index jumps to the end so that the EOF error points at
  // the end of the text.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    error_here("EOF while parsing a string");
  }
  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    char c = s_[i_++];
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      // The bad digit has already been consumed, so the error points just after it.
      error_here("invalid escape");
    }
    n = n * 16 + d;
  }
  return n;
}

// Copies each run of plain bytes in one append, then handles the byte that stopped the run.
// `start` marks where the current run began. Bytes at or above 0x80 are copied as they are.
std::string Reader::parse_string() {
  std::string out;
  std::size_t start = i_;
  for (;;) {
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ >= s_.size()) error_here("EOF while parsing a string");
    char c = s_[i_];
    // The run is flushed before the index moves, so an escape's output follows the text that came
    // before it.
    out.append(s_.substr(start, i_ - start));
    ++i_;
    if (c == '"') return out;
    if (c != '\\') error_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (i_ >= s_.size()) error_here("EOF while parsing a string");
    char e = s_[i_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t n = hex_escape();
        // A low surrogate with no high surrogate before it is rejected.
        if (n >= 0xDC00 && n <= 0xDFFF) error_here("lone leading surrogate in hex escape");
        if (n >= 0xD800 && n <= 0xDBFF) {
          if (i_ >= s_.size()) error_here("EOF while parsing a string");
          if (s_[i_++] != '\\') error_here("unexpected end of hex escape");
          if (i_ >= s_.size()) error_here("EOF while parsing a string");
          if (s_[i_++] != 'u') error_here("unexpected end of hex escape");
          std::uint32_t n2 = hex_escape();
          if (n2 < 0xDC00 || n2 > 0xDFFF) error_here("lone leading surrogate in hex escape");
          n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
        }
        append_utf8(out, n);
        break;
      }
      default: error_here("invalid escape");
    }
    start = i_;
  }
}

// The integer part is gathered into a u64 while it fits. A fraction, an exponent or an overflow
// makes the number a float, and then the whole text from `begin`, sign included, is parsed again
// by from_chars.
Number Reader::parse_number() {
  const std::size_t begin = i_;
  bool positive = true;
  if (peek() == '-') {
    eat();
    positive = false;
  }
  if (i_ >= s_.size()) error_here("EOF while parsing a value");
  const std::size_t int_begin = i_;
  char first = s_[i_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A leading zero may not be followed by another digit, so "01" is invalid.
    if (is_digit(peek())) error_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek())) {
      auto d = static_cast<std::uint64_t>(s_[i_] - '0');
      if (!overflow) {
        // Checked before multiplying so that the u64 never wraps. 1844674407370955161 with a next
        // digit of 5 still fits as UINT64_MAX, while a 6 sets overflow. Later digits are still
        // consumed.
        if (significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
          overflow = true;
        } else {
          significand = significand * 10 + d;
        }
      }
      eat();
    }
  } else {
    error_here("invalid number");
  }
  const std::size_t int_end = i_;
  bool is_float = overflow;
  std::int64_t exponent = 0;
  if (peek() == '.') {
    is_float = true;
    eat();
    if (!is_digit(peek())) {
      // A negative peek means the text ended right after the '.'.
      if (peek() < 0) error_peek("EOF while parsing a value");
      error_peek("invalid number");
    }
    while (is_digit(peek())) eat();
  }
  const std::size_t mantissa_end = i_;
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    eat();
    bool negative_exp = false;
    if (peek() == '+' || peek() == '-') {
      negative_exp = peek() == '-';
      eat();
    }
    if (i_ >= s_.size()) error_here("EOF while parsing a value");
    if (!is_digit(s_[i_++])) error_here("invalid number");
    exponent = s_[i_ - 1] - '0';
    while (is_digit(peek())) {
      // The exponent stops growing at 10^9 but its digits are still consumed; a magnitude that
      // large already decides overflow or underflow below.
      if (exponent < 1000000000) exponent = exponent * 10 + (s_[i_] - '0');
      eat();
    }
    if (negative_exp) exponent = -exponent;
  }

  Number n{};
  if (!is_float) {
    if (positive) {
      n.kind = Number::Kind::Unsigned;
      n.u = significand;
    } else if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
      n.kind = Number::Kind::Float;
      n.f = -static_cast<double>(significand);
    } else {
      n.kind = Number::Kind::Negative;
      n.i = static_cast<std::int64_t>(0 - significand);
    }
    return n;
  }
  n.kind = Number::Kind::Float;
  const char* b = s_.data() + begin;
  const char* e = s_.data() + i_;
  auto res = std::from_chars(b, e, n.f, std::chars_format::general);
  // from_chars leaves the range decision to this branch. "1e400": the first digit is one place
  // left of int_end, so the magnitude is 1, and 1 + 400 > 0 is an error. "0.001e-400": the
  // magnitude is -2, and -402 underflows to a signed zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the decimal magnitude of the first non-zero digit tells which.
    std::int64_t magnitude = 0;
    bool found = false;
    for (std::size_t k = int_begin; k < mantissa_end && !found; ++k) {
      if (s_[k] == '.' || s_[k] == '0') continue;
      found = true;
      magnitude = k < int_end ? static_cast<std::int64_t>(int_end - k)
                              : -static_cast<std::int64_t>(k - int_end - 1);
    }
    if (found && magnitude + exponent > 0) error_here("number out of range");
    n.f = positive ? 0.0 : -0.0;
  } else if (res.ec != std::errc() || std::isinf(n.f)) {
    error_here("number out of range");
  }
  return n;
}

// Scalars are consumed so that the error points just past the offending value; containers are only
// peeked. For example, null where f64 is expected gives "invalid type: null, expected f64".
void Reader::invalid_type(std::string_view expected) {
  std::string found;
  int c = peek();
  switch (c) {
    case 'n':
      eat();
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      eat();
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string s = parse_string();
      found = "string ";
      append_debug_quoted(found, s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        found = describe(parse_number());
        break;
      }
      error_peek("expected value");
  }
  error_here("invalid type: " + found + ", expected " + std::string(expected));
}

// Uses an explicit stack of closing brackets instead of recursion, so nesting depth costs heap
// memory, not call stack. Each outer pass reads one scalar or opens a container. The inner loop
// then closes finished containers, or consumes a separator (and for maps the next key and colon)
// before the next value.
void Reader::ignore_value() {
  std::vector<char> closers;
  for (;;) {
    // One value, or the opening of a container.
    int c = peek_ws();
    bool opened = false;
    switch (c) {
      case -1: error_peek("EOF while parsing a value");
      case 'n': eat(); parse_ident("ull"); break;
      case 't': eat(); parse_ident("rue"); break;
      case 'f': eat(); parse_ident("alse"); break;
      case '"': eat(); parse_string(); break;
      case '[':
        eat();
        // Empty containers close at once and never go on the stack.
        if (peek_ws() == ']') {
          eat();
        } else {
          closers.push_back(']');
          opened = true;
        }
        break;
      case '{':
        eat();
        c = peek_ws();
        if (c == '}') {
          eat();
        } else {
          // The first key and its colon are read here, so the next pass starts at the member's
          // value.
          if (c != '"') error_peek(c < 0 ? "EOF while parsing an object" : "key must be a string");
          eat();
          parse_string();
          object_colon();
          closers.push_back('}');
          opened = true;
        }
        break;
      default:
        if (c == '-' || is_digit(c)) {
          parse_number();
          break;
        }
        error_peek("expected value");
    }
    // A container was just opened, so the next pass reads its first element.
    if (opened) continue;
    // Close the containers that end here.
    for (;;) {
      // An empty stack means the outermost value is complete.
      if (closers.empty()) return;
      c = peek_ws();
      if (closers.back() == ']') {
        if (c == ']') {
          eat();
          closers.pop_back();
          continue;
        }
        if (c == ',') {
          eat();
          if (peek_ws() == ']') error_peek("trailing comma");
          // Breaks to the outer loop to read the next element.
          break;
        }
        error_peek(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
      }
      if (c == '}') {
        eat();
        closers.pop_back();
        continue;
      }
      if (c == ',') {
        eat();
        c = peek_ws();
        if (c == '}') error_peek("trailing comma");
        if (c != '"') error_peek(c < 0 ? "EOF while parsing a value" : "key must be a string");
        eat();
        parse_string();
        object_colon();
        // A key and colon were consumed; the outer loop reads the member's value.
        break;
      }
      error_peek(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
    }
  }
}

void Reader::end() {
  // Any byte other than whitespace after the value fails.
  if (peek_ws() >= 0) error_peek("trailing characters");
}

// Called after a visitor has read the elements it wants. If more elements follow, the comma is
// consumed and the rest is reported as trailing characters; for example, a third element where two
// were read.
void Reader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return;
  }
  if (c == ',') {
    eat();
    if (peek_ws() == ']') error_peek("trailing comma");
    error_peek("trailing characters");
  }
  error_peek(c < 0 ? "EOF while parsing a list" : "trailing characters");
}

void Reader::end_map() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return;
  }
  // A comma here is always reported as a trailing comma, even if a member follows.
  if (c == ',') error_peek("trailing comma");
  error_peek(c < 0 ? "EOF while parsing an object" : "trailing characters");
}

void Reader::object_colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return;
  }
  error_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

// The first element needs no comma, and every later one requires one. A ']' right after a comma is
// a trailing comma. On true, the reader sits at the element's first byte.
bool SeqAccess::next() {
  int c = r_.peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first_) {
    r_.eat();
    c = r_.peek_ws();
  } else if (c >= 0) {
    if (!first_) r_.error_peek("expected `,` or `]`");
    first_ = false;
  } else {
    r_.error_peek("EOF while parsing a list");
  }
  if (c == ']') r_.error_peek("trailing comma");
  if (c < 0) r_.error_peek("EOF while parsing a value");
  return true;
}

// Follows the same comma rules as SeqAccess::next. It returns the key with its quotes consumed,
// and the caller must call value() before reading the member.
std::optional<std::string> MapAccess::next_key() {
  int c = r_.peek_ws();
  if (c == '}') return std::nullopt;
  if (c == ',' && !first_) {
    r_.eat();
    c = r_.peek_ws();
  } else if (c >= 0) {
    if (!first_) r_.error_peek("expected `,` or `}`");
    first_ = false;
  } else {
    r_.error_peek("EOF while parsing an object");
  }
  if (c == '"') {
    r_.eat();
    return r_.parse_string();
  }
  if (c == '}') r_.error_peek("trailing comma");
  if (c < 0) r_.error_peek("EOF while parsing a value");
  r_.error_peek("key must be a string");
}

double read_f64(Reader& r) {
  int c = r.peek_ws();
  if (c < 0) r.error_peek("EOF while parsing a value");
  // Integers of both kinds are widened to double; anything else is described through invalid_type.
  if (c == '-' || is_digit(c)) return as_double(r.parse_number());
  r.invalid_type("f64");
}

std::optional<double> read_optional_f64(Reader& r) {
  // Only a leading 'n' takes the null path; a broken literal such as "nul" fails in parse_ident.
  if (r.peek_ws() == 'n') {
    r.eat();
    r.parse_ident("ull");
    return std::nullopt;
  }
  return read_f64(r);
}

std::uint64_t read_unsigned(Reader& r, const char* type, std::uint64_t max) {
  int c = r.peek_ws();
  if (c < 0) r.error_peek("EOF while parsing a value");
  // Values that are not numbers fail as the wrong type. Negative or too-large integers fail as an
  // invalid value, and floats fail as the wrong type. For example, 300 read as "u8" with max 255
  // gives "invalid value: integer `300`, expected u8".
  if (c != '-' && !is_digit(c)) r.invalid_type(type);
  Number n = r.parse_number();
  if (n.kind == Number::Kind::Unsigned && n.u <= max) return n.u;
  if (n.kind == Number::Kind::Float) r.error_here("invalid type: " + describe(n) + ", expected " + type);
  r.error_here("invalid value: " + describe(n) + ", expected " + type);
}

std::vector<double> read_f64_list(Reader& r) {
  std::vector<double> out;
  // Each element must itself read as an f64; the first bad element ends the list with its error.
  read_seq(r, [&](SeqAccess& seq) {
    while (seq.next()) out.push_back(read_f64(r));
  });
  return out;
}

std::vector<std::uint64_t> read_u64_list(Reader& r) {
  std::vector<std::uint64_t> out;
  read_seq(r, [&](SeqAccess& seq) {
    while (seq.next()) out.push_back(read_u64(r));
  });
  return out;
}

// ---------------------------------------------------------------------------------------------
// Writer.

void write_optional_f64(std::string& out, const std::optional<double>& v) {
  // An absent value is written as null, so read_optional_f64 reads it back as absent.
  if (v) {
    append_json_float(out, *v);
  } else {
    out += "null";
  }
}

void write_u64(std::string& out, std::uint64_t v) {
  // The 20 digits of UINT64_MAX fit in 24 bytes.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void write_f64_list(std::string& out, std::span<const double> v) {
  out.push_back('[');
  // Elements are separated by commas with no spaces; an empty span gives "[]".
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0) out.push_back(',');
    append_json_float(out, v[k]);
  }
  out.push_back(']');
}

void write_u64_list(std::string& out, std::span<const std::uint64_t> v) {
  out.push_back('[');
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0) out.push_back(',');
    write_u64(out, v[k]);
  }
  out.push_back(']');
}

}  // namespace orv::legacy::json
