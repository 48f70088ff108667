#pragma once
// A table of message types, field by field, and a check of encoded bytes against it that
// refuses exactly what the upb reader of protocol buffers refuses: bad or overlong varints,
// keys above 2^32 or with field number 0, wire types 6 and 7, lengths past their enclosing
// message, end-group keys without their group, packed lists that do not divide into whole
// values, invalid UTF-8 in checked strings, and nesting deeper than 100 messages and groups.
// Like that reader it takes a known field with another wire type as an unknown field.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wire_format/field.hpp"

namespace orv::wire {

// Field numbers of the table go up to this bound.
inline constexpr std::uint32_t kMaxTableFieldNumber = 65535;

// How many messages and groups may nest below the outermost message.
inline constexpr int kNestingBudget = 100;

// Inputs from this size on may be checked in pieces on several threads.
inline constexpr std::size_t kParallelBytes = std::size_t{4} << 20;

struct FieldSpec {
  std::uint32_t number;
  FieldKind kind;
  std::uint32_t message;  // the index of a kMessage field's type
};

class WireSchema {
 public:
  // Appends a message type; its index is the number of types added before it. Field numbers
  // are from 1 to kMaxTableFieldNumber; message indexes are checked by validate().
  void add_message(const std::vector<FieldSpec>& fields);

  // False when a field refers to a message type that was not added.
  bool validate() const;

  std::size_t size() const { return messages_.size(); }

  // True when `data` is bytes the reader accepts as a message of type `root`. Large inputs are
  // checked in pieces on up to `threads` threads.
  bool accepts(std::size_t root, const std::uint8_t* data, std::size_t size, unsigned threads = 1) const;

  // What to do with a field, by its key.
  enum class Step : std::uint8_t {
    kFail,
    kVarint,
    kFixed64,
    kFixed32,
    kSkipLen,
    kString,
    kMessage,
    kPackedVarint,
    kPackedFixed64,
    kPackedFixed32,
    kStartGroup,
    kEndGroup,
    kLongKey,  // a key of more than one byte: decoded in full
  };

  struct Entry {
    FieldKind kind = FieldKind::kUnknown;
    std::uint32_t message = 0;
  };
  struct Message {
    std::vector<Entry> by_number;
    // The step of every one-byte key (field numbers up to 15).
    std::array<Step, 128> short_keys{};
    // The type of each message field numbered up to 15.
    std::array<std::uint32_t, 16> short_messages{};
  };

  const Message& message(std::size_t index) const { return messages_[index]; }
  // The type of a kMessage field of `type`.
  const Message& field_message(const Message& type, std::uint32_t number) const {
    return messages_[type.by_number[number].message];
  }

  static Step step_of(const Message* type, std::uint32_t number, WireType wire);

 private:
  std::vector<Message> messages_;
};

}  // namespace orv::wire
