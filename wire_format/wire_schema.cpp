/*
 * Builds the per-type tables that the field check reads, and chooses how an input is checked.
 * add_message fills a type's entries by field number and only then works out a step for every
 * one-byte key, since step_of reads those entries. validate() has to pass before accepts() can
 * follow message indexes. accepts() checks single-thread calls and small inputs in one pass, and
 * larger ones in runs.
 */
#include "wire_format/wire_schema.hpp"

#include <algorithm>

#include "wire_format/field_check.hpp"
#include "wire_format/parallel_check.hpp"

namespace orv::wire {

// Field number 0 and wire types 6 and 7 fail; a known field with another wire type than its
// own is skipped as an unknown one.
WireSchema::Step WireSchema::step_of(const Message* type, std::uint32_t number, WireType wire) {
  if (wire == WireType::kEndGroup) return Step::kEndGroup;
  if (number == 0 || wire > WireType::kFixed32) return Step::kFail;
  switch (wire) {
    case WireType::kVarint: return Step::kVarint;
    case WireType::kFixed64: return Step::kFixed64;
    case WireType::kFixed32: return Step::kFixed32;
    case WireType::kStartGroup: return Step::kStartGroup;
    default: break;
  }
  // A null type or a number past the table reads as unknown. For example, a type whose highest
  // field is 3 has four entries, so field 9 with a length gets kSkipLen.
  FieldKind kind = type != nullptr && number < type->by_number.size() ? type->by_number[number].kind : FieldKind::kUnknown;
  switch (kind) {
    case FieldKind::kString: return Step::kString;
    case FieldKind::kMessage: return Step::kMessage;
    case FieldKind::kPackedVarint: return Step::kPackedVarint;
    case FieldKind::kPackedFixed64: return Step::kPackedFixed64;
    case FieldKind::kPackedFixed32: return Step::kPackedFixed32;
    default: return Step::kSkipLen;
  }
}

void WireSchema::add_message(const std::vector<FieldSpec>& fields) {
  std::uint32_t top = 0;
  for (const FieldSpec& f : fields) top = std::max(top, f.number);
  Message m;
  m.by_number.resize(static_cast<std::size_t>(top) + 1);
  for (const FieldSpec& f : fields) {
    m.by_number[f.number] = Entry{f.kind, f.message};
    // Only fields 0 to 15 fit short_messages: field 20 is found through by_number alone.
    if (f.number < m.short_messages.size() && f.kind == FieldKind::kMessage) m.short_messages[f.number] = f.message;
  }
  // Key 8 gives field number 1. Keys 0 to 7 give field number 0, so they fail unless they are
  // end-group keys.
  for (std::uint32_t key = 0; key < m.short_keys.size(); ++key)
    m.short_keys[key] = step_of(&m, key >> 3, wire_type_of_key(key));
  messages_.push_back(std::move(m));
}

bool WireSchema::validate() const {
  for (const Message& m : messages_)
    for (const Entry& e : m.by_number)
      if (e.kind == FieldKind::kMessage && e.message >= messages_.size()) return false;
  return true;
}

bool WireSchema::accepts(std::size_t root, const std::uint8_t* data, std::size_t size, unsigned threads) const {
  if (threads <= 1 || size < kParallelBytes)
    return FieldCheck(*this, data + size).fields(data, data + size, messages_[root], kNestingBudget) == data + size;
  return accepts_in_runs(*this, messages_[root], data, size, threads);
}

}  // namespace orv::wire
