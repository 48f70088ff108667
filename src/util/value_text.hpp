#pragma once
// The texts of plain values that messages, debug texts and JSON share: floats, JSON numbers,
// quoted strings and index lists.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// The debug form of a float: shortest round-tripping digits, at least one digit after the
// point ("1.0", "-0.0"), exponent form from 1e16 up and below 1e-4 ("1e16", "1.5e-5"),
// "NaN", "inf", "-inf".
std::string float_debug_text(double v);
void append_float_debug_text(std::string& out, double v);

// A JSON number: integral values as saturated 64-bit integers, other finite values as their
// shortest digits (exponent form below 1e-5: "1e-7"), NaN and infinities as null.
void append_json_number(std::string& out, double v);

// A text in double quotes with backslash escapes, as debug texts quote names and strings:
// \" \\ \n \r \t \0, other control characters as \u{1b}.
void append_debug_quoted(std::string& out, std::string_view text);

// "[2, 0]".
std::string index_list_text(std::span<const std::uint64_t> indices);
void append_index_list(std::string& out, std::span<const std::uint64_t> indices);

}  // namespace orv
