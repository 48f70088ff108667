#pragma once
// The encoded forall fields of a constraint's instances over a grid of counting ranges: the
// parameter entry and the subscript of each value of a range, made once for all the instances
// that take it.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange_format/encode.hpp"
#include "interpreter/instance_data/instance_data.hpp"

namespace orv {

// A forall value as a 64-bit signed subscript: truncated, saturated, NaN as 0.
std::int64_t forall_subscript(double v);

class GridForallValues {
 public:
  // Forall entry k (of the keys `writer` was started with) over the values first, first + 1,
  // ..., first + count - 1. Entries are added in order, k = 0 first.
  void add_axis(const xf::ConstraintEntryWriter& writer, Index first, Index count);
  // The fields of forall entry k at its value first + position; valid until the next call.
  xf::EncodedForallValue at(std::size_t k, Index position);

 private:
  // Ranges whose fields take up to this many bytes are encoded whole; others one value at a
  // time.
  static constexpr std::size_t kMostTableBytes = std::size_t{4} << 20;
  struct Axis {
    const xf::ConstraintEntryWriter* writer = nullptr;
    std::size_t key = 0;
    Index first = 0;
    bool table = false;
    // The table: every value's parameter entry and subscript back to back; value p's entry
    // starts at bounds[2p], its subscript at bounds[2p + 1].
    std::string bytes;
    std::vector<std::uint32_t> bounds;
    // Otherwise the last value encoded.
    Index position = 0;
  };
  static void encode(Axis& axis, Index position);
  static void encode_one(Axis& axis, Index position);

  std::vector<Axis> axes_;
};

inline xf::EncodedForallValue GridForallValues::at(std::size_t k, Index position) {
  Axis& axis = axes_[k];
  if (!axis.table) {
    if (axis.position != position) encode_one(axis, position);
    position = 0;
  }
  const std::uint32_t* b = axis.bounds.data() + 2 * position;
  const char* bytes = axis.bytes.data();
  return {std::string_view(bytes + b[0], b[1] - b[0]), std::string_view(bytes + b[1], b[2] - b[1])};
}

}  // namespace orv
