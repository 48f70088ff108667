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

  // A message field large enough to be read apart from its message (see skim()).
  struct Inner {
    const std::uint8_t* key = nullptr;  // where the field starts
    const std::uint8_t* payload = nullptr;
    const std::uint8_t* stop = nullptr;
    const Message* type = nullptr;
  };
  // Reads the fields of a message of `type` from `p` by their keys and lengths alone, leaving
  // their contents unread (a group excepted, whose end is found only by reading it), up to the
  // first of: `end`, the first boundary at or past `cut`, or the key of a message field of
  // `large` bytes or more, whose place then goes to `*inner`. Returns where it stopped, or
  // null when a key or length is refused: `fields()` refuses those too, wherever it meets them.
  const std::uint8_t* skim(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t* cut,
                           const Message& type, int budget, std::size_t large, Inner* inner) const;

 private:
  const std::uint8_t* group_fields(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t number,
                                   int budget) const;
  const std::uint8_t* skip_value_varint(const std::uint8_t* p, const std::uint8_t* end) const;
  bool text_is_valid(const std::uint8_t* p, std::size_t n) const;

  const WireSchema& schema_;
  const std::uint8_t* input_end_;
};

}  // namespace orv::wire
