#pragma once
// The JSON reader and writer of the legacy result classes. The reader is a pull parser over
// one text that reports errors with the line and column where it stopped; its messages name
// what was expected ("invalid type: null, expected f64", "missing field `solve`") so that a
// caller sees which record or field the text failed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::legacy::json {

// A reading failure. An error raised by a record's own rules (a missing field, a wrong
// length) has no position yet; the enclosing reader adds the one where it stopped.
struct ParseError {
  std::string message;
  bool positioned = false;
  std::size_t line = 0;
  std::size_t column = 0;

  // "<message> at line <l> column <c>".
  std::string text() const;
};

[[noreturn]] void custom(std::string message);

struct Number {
  enum class Kind : unsigned char { Unsigned, Negative, Float } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // Skips whitespace and returns the next byte without consuming it; -1 at the end.
  int peek_ws();
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  void eat() { ++i_; }

  // Errors at the position after the last consumed byte, and at the next byte.
  [[noreturn]] void error_here(std::string message) const;
  [[noreturn]] void error_peek(std::string message) const;
  // Gives an unpositioned error the current position.
  void fix(ParseError& e) const;

  // The rest of a literal whose first byte was consumed.
  void parse_ident(const char* rest);
  // A string whose opening quote was consumed.
  std::string parse_string();
  // A number at '-' or a digit.
  Number parse_number();

  // Fails describing the value at the current byte: "invalid type: <found>, expected <what>".
  [[noreturn]] void invalid_type(std::string_view expected);
  // Consumes one value of any shape.
  void ignore_value();
  // Only whitespace may follow the value.
  void end();

  // Closing brackets of a sequence and of a map; errors when something else follows.
  void end_seq();
  void end_map();
  void object_colon();

 private:
  struct Position {
    std::size_t line;
    std::size_t column;
  };
  Position position_of(std::size_t index) const;
  std::uint32_t hex_escape();

  std::string_view s_;
  std::size_t i_ = 0;
};

// Walks the elements of a sequence whose '[' was consumed.
class SeqAccess {
 public:
  explicit SeqAccess(Reader& r) : r_(r) {}
  // True when another element follows (positioned at it).
  bool next();

 private:
  Reader& r_;
  bool first_ = true;
};

// Walks the members of a map whose '{' was consumed.
class MapAccess {
 public:
  explicit MapAccess(Reader& r) : r_(r) {}
  // The next key, or none at the closing brace. The value is read after `value()`.
  std::optional<std::string> next_key();
  // Consumes the colon before a member's value.
  void value() { r_.object_colon(); }

 private:
  Reader& r_;
  bool first_ = true;
};

// Runs a visitor over an opened sequence or map, then its end; an error of the visitor wins
// and gets the position after the end was attempted.
template <class Visit, class End>
void visit_then_end(Reader& r, Visit&& visit, End&& end) {
  try {
    visit();
  } catch (ParseError& e) {
    try {
      end();
    } catch (ParseError&) {
    }
    r.fix(e);
    throw;
  }
  end();
}

// A struct given as an array of its fields or as an object of members.
template <class VisitSeq, class VisitMap>
void read_struct(Reader& r, std::string_view expecting, VisitSeq&& visit_seq, VisitMap&& visit_map) {
  int c = r.peek_ws();
  if (c < 0) r.error_peek("EOF while parsing a value");
  if (c == '[') {
    r.eat();
    SeqAccess seq(r);
    visit_then_end(r, [&] { visit_seq(seq); }, [&] { r.end_seq(); });
  } else if (c == '{') {
    r.eat();
    MapAccess map(r);
    visit_then_end(r, [&] { visit_map(map); }, [&] { r.end_map(); });
  } else {
    r.invalid_type(expecting);
  }
}

template <class Visit>
void read_seq(Reader& r, Visit&& visit) {
  int c = r.peek_ws();
  if (c < 0) r.error_peek("EOF while parsing a value");
  if (c != '[') r.invalid_type("a sequence");
  r.eat();
  SeqAccess seq(r);
  visit_then_end(r, [&] { visit(seq); }, [&] { r.end_seq(); });
}

template <class Visit>
void read_map(Reader& r, Visit&& visit) {
  int c = r.peek_ws();
  if (c < 0) r.error_peek("EOF while parsing a value");
  if (c != '{') r.invalid_type("a map");
  r.eat();
  MapAccess map(r);
  visit_then_end(r, [&] { visit(map); }, [&] { r.end_map(); });
}

double read_f64(Reader& r);
std::optional<double> read_optional_f64(Reader& r);
// An unsigned integer; `type` names it in messages ("u64", "usize", "u8").
std::uint64_t read_unsigned(Reader& r, const char* type, std::uint64_t max);
inline std::uint64_t read_u64(Reader& r) { return read_unsigned(r, "u64", UINT64_MAX); }

std::vector<double> read_f64_list(Reader& r);
std::vector<std::uint64_t> read_u64_list(Reader& r);

// Errors of the struct visitors.
[[noreturn]] void invalid_length(std::size_t n, std::string_view expecting);
[[noreturn]] void missing_field(std::string_view name);
[[noreturn]] void duplicate_field(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Writing: compact text, no whitespace.

void write_optional_f64(std::string& out, const std::optional<double>& v);
void write_u64(std::string& out, std::uint64_t v);
void write_string(std::string& out, std::string_view s);
void write_f64_list(std::string& out, std::span<const double> v);
void write_u64_list(std::string& out, std::span<const std::uint64_t> v);

}  // namespace orv::legacy::json
