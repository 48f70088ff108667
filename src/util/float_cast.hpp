#pragma once
// Float to unsigned integer conversions with saturation.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace orv {

// Truncated toward zero; negative values and NaN give 0, values from 2^64 up 2^64 - 1.
inline std::uint64_t saturating_u64_from_f64(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// The whole number x as an unsigned integer when the saturated conversion reads back as x
// (so -0.0 gives 0 and 2^64 gives 2^64 - 1); none for negative, fractional, NaN, infinite
// and larger values.
inline std::optional<std::uint64_t> whole_u64_from_f64(double x) {
  const std::uint64_t n = saturating_u64_from_f64(x);
  if (static_cast<double>(n) == x && std::trunc(x) == x) return n;
  return std::nullopt;
}

}  // namespace orv
