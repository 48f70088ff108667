#pragma once
// Strict checking of model bytes before libprotobuf parses them. libprotobuf is lenient where
// the model format is not (a known field with the wrong wire type becomes an unknown field, a
// tenth varint byte may carry stray bits); running these rules first makes every malformed
// input fail the same way, whatever the library version.
#include <cstddef>
#include <cstdint>

namespace google::protobuf {
class Descriptor;
}

namespace orv {

// The nesting budget of the outermost message's fields.
inline constexpr int kWireNestingBudget = 100;

// True when `data` is a well-formed encoding of the message type `type`: varints of at most
// ten bytes, keys below 2^32 with a field number and a wire type from 0 to 5, known fields
// with their own wire type, lengths within the input, UTF-8 strings, matched groups, and no
// nesting beyond the budget. `depth` is set to the deepest nesting met: messages within messages
// and groups within groups, 0 for a message of scalars only.
bool wire_is_valid(const std::uint8_t* data, std::size_t size, const google::protobuf::Descriptor* type, int& depth);

}  // namespace orv
