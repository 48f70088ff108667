/*
 * Formats doubles for the legacy result classes, as plain positional text or as JSON numbers, from
 * the digits and exponent that shortest_digits returns.
 */
#include "old_sample_set/text.hpp"

#include <cmath>

#include "util/float_digits.hpp"

namespace orv::legacy {

void append_plain_float(std::string& out, double v) {
  if (append_sign_or_special(out, v, "0")) return;
  append_positional(out, shortest_digits(v), false);
}

void append_json_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) out.push_back('-');
  if (v == 0.0) {
    out += "0.0";
    return;
  }
  const FloatDigits d = shortest_digits(v);
  // `point`: |v| = 0.ddd × 10^point.
  const int point = d.exp + 1;
  const bool integral = d.exp >= d.len - 1;
  // 1e16 gives exp 16 and point 17, so it takes the exponent form; 0.00001 gives point -4, so it
  // stays positional.
  if ((integral && point <= 16) || (point >= 1 && point <= 16) || (point > -5 && point <= 0)) {
    append_positional(out, d, true);
    return;
  }
  append_exponent_form(out, d);
}

}  // namespace orv::legacy
