#pragma once
// The shortest decimal digits of a double and their two layouts, shared by every number text.
#include <string>
#include <string_view>

namespace orv {

// The shortest digits that read back as |v| (finite, non-zero), without trailing zeros, and
// the decimal exponent of the first one: |v| = d.ddd × 10^exp.
struct FloatDigits {
  char buf[32];
  int len = 0;
  int exp = 0;
};
FloatDigits shortest_digits(double v);

// Positional digits, no sign: "1500", "2.5", "0.0001"; `point_zero` adds ".0" to integral values.
void append_positional(std::string& out, const FloatDigits& d, bool point_zero);

// "1.5e-7", "1e16".
void append_exponent_form(std::string& out, const FloatDigits& d);

// What a float's text says without digits: "NaN"; else the sign, then "inf" for an infinity or
// `zero` for a zero. True when that is the whole text, false when the digits of a finite,
// non-zero value are still to follow.
bool append_sign_or_special(std::string& out, double v, std::string_view zero);

}  // namespace orv
