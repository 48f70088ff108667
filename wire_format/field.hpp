#pragma once
// A field of a message type as its schema declares it: its number, and what it holds as far as
// reading and writing bytes go.
#include <cstdint>

namespace orv::wire {

// What a field accepts beyond the plain skipping of an unknown field.
enum class FieldKind : std::uint8_t {
  kUnknown = 0,
  kVarint = 1,         // scalar integers, booleans, enumerations
  kFixed64 = 2,        // double, fixed64, sfixed64
  kFixed32 = 3,        // float, fixed32, sfixed32
  kPackedVarint = 4,   // repeated varint scalars: one by one or packed
  kPackedFixed64 = 5,  // repeated 8-byte scalars
  kPackedFixed32 = 6,  // repeated 4-byte scalars
  kString = 7,         // a string whose UTF-8 is checked
  kBytes = 8,          // bytes, and strings read unchecked
  kMessage = 9,        // a message of the table, by index
};
inline constexpr int kFieldKindCount = 10;

// The wire type of a key, its low three bits (6 and 7 are none).
enum class WireType : std::uint32_t {
  kVarint = 0, kFixed64 = 1, kLength = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5
};
constexpr WireType wire_type_of_key(std::uint64_t key) { return static_cast<WireType>(key & 7); }

// A field known at compile time (the constants generated from the schemas are of this type):
// the writers take only the kinds they write, so a field of another kind does not compile.
template <std::uint32_t Number, FieldKind Kind>
struct Field {
  static constexpr std::uint32_t number = Number;
  static constexpr FieldKind kind = Kind;
};

}  // namespace orv::wire
