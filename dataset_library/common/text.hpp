#pragma once
// Text helpers shared by the file-format readers: UTF-8 checks, Unicode white space, and
// number parsing with the wording the readers report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ds {

bool is_valid_utf8(std::string_view s);

// Unicode White_Space on valid UTF-8 text.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
bool is_blank(std::string_view s);
// Fields separated by runs of Unicode white space; no empty field.
std::vector<std::string_view> split_whitespace(std::string_view s);
void split_whitespace(std::string_view s, std::vector<std::string_view>& out);
// The first field of split_whitespace; empty when the text is blank.
std::string_view first_field(std::string_view s);

bool is_ascii_whitespace(char c);  // space, tab, line feed, form feed, carriage return

enum class FloatError : std::uint8_t { Empty, Invalid };
enum class IntError : std::uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow };

// "cannot parse float from empty string" / "invalid float literal".
const char* float_error_text(FloatError e);
// "cannot parse integer from empty string", "invalid digit found in string", ...
const char* int_error_text(IntError e);

// A decimal float: optional sign, digits with at most one point (one digit at least), an
// optional exponent; or inf, infinity, nan in any letter case (optionally signed). Values
// beyond the range of a double round to infinity or zero. Returns false and sets `err`
// otherwise.
bool parse_f64(std::string_view s, double& out, FloatError& err);
// Decimal integers, optional leading "+" (and "-" for the signed form); digits are checked
// from the left, so an overflow is reported where it happens.
bool parse_u64(std::string_view s, std::uint64_t& out, IntError& err);
bool parse_i32(std::string_view s, std::int32_t& out, IntError& err);

}  // namespace orv::ds
