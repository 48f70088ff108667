#pragma once
// The check of encoded fields against a WireSchema, on one thread: a loop over the fields of
// a message that goes into nested messages without a call per level.
#include <cstddef>
#include <cstdint>

#include "wire_format/wire_schema.hpp"

namespace orv::wire {

// At most ten bytes, bits past the 64th dropped as the reader does; null when unfinished.
inline const std::uint8_t* skip_varint(const std::uint8_t* p, const std::uint8_t* end) {
  if (p < end && *p < 0x80) return p + 1;
  const std::uint8_t* last = end - p > 10 ? p + 10 : end;
  for (; p < last; ++p)
    if (*p < 0x80) return p + 1;
  return nullptr;
}

class FieldCheck {
 public:
  using Message = WireSchema::Message;
  using Step = WireSchema::Step;

  // Checks bytes of the input that ends at `input_end`: short strings are read a word at a
  // time, never past it.
  FieldCheck(const WireSchema& schema, const std::uint8_t* input_end) : schema_(schema), input_end_(input_end) {}

  // The fields of a message of `type` from `p` to `end`, nesting `budget`: returns `end`, or
  // null when refused.
  const std::uint8_t* fields(const std::uint8_t* p, const std::uint8_t* end, const Message& type, int budget) const;

  // A message field that field() left to be checked later.
  struct Deferred {
    const std::uint8_t* key = nullptr;  // where the field starts
    const std::uint8_t* payload = nullptr;
    const std::uint8_t* stop = nullptr;
    const Message* type = nullptr;
  };
  // The field whose key is at `p`, in a message of `type` that ends at `end`: returns where it
  // ends, or null when refused. A message field of `defer` bytes or more, nesting allowing,
  // is not looked into: its place goes to `*deferred` (and deferred->key is set).
  const std::uint8_t* field(const std::uint8_t* p, const std::uint8_t* end, const Message& type, int budget,
                            std::size_t defer, Deferred* deferred) const;

  // Where the field at `p` ends by its key and length alone, its content unread, when the key
  // is one of `type`'s own fields with its wire type; null otherwise (and for groups).
  static const std::uint8_t* declared_field_end(const std::uint8_t* p, const std::uint8_t* end, const Message& type);

 private:
  const std::uint8_t* group_fields(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t number,
                                   int budget) const;
  const std::uint8_t* skip_value_varint(const std::uint8_t* p, const std::uint8_t* end) const;
  bool text_is_valid(const std::uint8_t* p, std::size_t n) const;

  const WireSchema& schema_;
  const std::uint8_t* input_end_;
};

}  // namespace orv::wire
