/*
 * Encodes each forall value's parameter entry and subscript for a counting range, either once for
 * the whole range or one value on demand. Axes must be added in key order.
 */
#include "interpreter/conversion/forall_values.hpp"

#include <cmath>
#include <limits>

#include "util/value_text.hpp"

namespace orv {

std::int64_t forall_subscript(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 as a double: values at or past it would overflow the cast, so they saturate instead.
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

void GridForallValues::encode(Axis& axis, Index position) {
  const double v = static_cast<double>(axis.first + position);
  std::string text;
  append_json_number(text, v);
  axis.writer->encode_parameter(axis.key, text, axis.bytes);
  // Each value pushes two bounds after the leading 0, so value p's fields lie between bounds[2p],
  // bounds[2p+1] and bounds[2p+2].
  axis.bounds.push_back(static_cast<std::uint32_t>(axis.bytes.size()));
  xf::ConstraintEntryWriter::encode_subscript(forall_subscript(v), axis.bytes);
  axis.bounds.push_back(static_cast<std::uint32_t>(axis.bytes.size()));
}

void GridForallValues::add_axis(const xf::ConstraintEntryWriter& writer, Index first, Index count) {
  Axis& axis = axes_.emplace_back();
  axis.writer = &writer;
  axis.key = axes_.size() - 1;
  axis.first = first;
  axis.bounds.push_back(0);
  if (count == 0) return;
  // Every value's fields take about as many bytes as the first's (a number's text a few more).
  encode(axis, 0);
  const std::size_t each = axis.bytes.size() + 24;
  // For example, a 40-byte first value gives each = 64, so ranges up to 65536 values get a table.
  axis.table = count <= kMostTableBytes / each;
  if (axis.table)
    for (Index p = 1; p < count; ++p) encode(axis, p);
}

void GridForallValues::encode_one(Axis& axis, Index position) {
  axis.bytes.clear();
  // Keeps only the leading 0, so the single value sits at position 0.
  axis.bounds.resize(1);
  encode(axis, position);
  axis.position = position;
}

}  // namespace orv
