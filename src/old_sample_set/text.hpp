#pragma once
// Number texts of the legacy result classes.
#include <string>

namespace orv::legacy {

// Plain positional text without exponent and, for integral values, without a point:
// "1", "2.5", "100000000000000000000", "0.0000001", "-0", "NaN", "inf", "-inf".
void append_plain_float(std::string& out, double v);

// "None" for an absent value, the plain text otherwise.
template <class Opt>
void append_optional_plain_float(std::string& out, const Opt& v) {
  if (v) {
    append_plain_float(out, *v);
  } else {
    out += "None";
  }
}

// A JSON number: "1.0", "2.5", "0.00001", "1e16", "1.5e-7", "-0.0"; null for NaN and the
// infinities.
void append_json_float(std::string& out, double v);

}  // namespace orv::legacy
