#pragma once
// The value of a number literal: a 64-bit signed integer or a binary64 float.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orv {

struct NumericValue {
  enum class Tag : std::uint8_t { Integer = 0, Float = 1 };

  Tag tag = Tag::Integer;
  union {
    std::int64_t i;
    double f;
  };

  constexpr NumericValue() : i(0) {}
  static constexpr NumericValue integer(std::int64_t v) {
    NumericValue n;
    n.tag = Tag::Integer;
    n.i = v;
    return n;
  }
  static constexpr NumericValue floating(double v) {
    NumericValue n;
    n.tag = Tag::Float;
    n.f = v;
    return n;
  }

  constexpr bool is_integer() const { return tag == Tag::Integer; }
  constexpr bool is_float() const { return tag == Tag::Float; }
  constexpr double as_double() const { return is_integer() ? static_cast<double>(i) : f; }

  // Zero: the integer 0, or a float equal to 0.0 (-0.0 included, NaN excluded).
  constexpr bool is_zero() const { return is_integer() ? i == 0 : f == 0.0; }
  // One: the integer 1, or a float equal to 1.0.
  constexpr bool is_one() const { return is_integer() ? i == 1 : f == 1.0; }
  // The sign bit: negative integers, negative floats, -0.0 and NaNs with the bit set.
  bool sign_bit() const { return is_integer() ? i < 0 : std::signbit(f); }
};

// Integer with integer wraps on overflow; any float makes a float.
inline NumericValue numeric_add(NumericValue a, NumericValue b) {
  if (a.is_integer() && b.is_integer())
    return NumericValue::integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(a.i) + static_cast<std::uint64_t>(b.i)));
  return NumericValue::floating(a.as_double() + b.as_double());
}
inline NumericValue numeric_sub(NumericValue a, NumericValue b) {
  if (a.is_integer() && b.is_integer())
    return NumericValue::integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(a.i) - static_cast<std::uint64_t>(b.i)));
  return NumericValue::floating(a.as_double() - b.as_double());
}
inline NumericValue numeric_mul(NumericValue a, NumericValue b) {
  if (a.is_integer() && b.is_integer())
    return NumericValue::integer(static_cast<std::int64_t>(static_cast<std::uint64_t>(a.i) * static_cast<std::uint64_t>(b.i)));
  return NumericValue::floating(a.as_double() * b.as_double());
}
// Integer negation wraps; a float has its sign bit inverted.
inline NumericValue numeric_neg(NumericValue a) {
  if (a.is_integer()) return NumericValue::integer(static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(a.i)));
  return NumericValue::floating(-a.f);
}

// Literal equality: integers exactly, otherwise as binary64 with IEEE semantics.
inline bool numeric_eq(NumericValue a, NumericValue b) {
  if (a.is_integer() && b.is_integer()) return a.i == b.i;
  return a.as_double() == b.as_double();
}

}  // namespace orv
