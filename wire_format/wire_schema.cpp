#include "wire_format/wire_schema.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "wire_format/utf8.hpp"

namespace orv::wire {

namespace {

enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

// Smaller pieces are not worth a thread.
constexpr std::size_t kMinPieceBytes = std::size_t{1} << 20;

// How far ahead of the cutting the memory is asked for.
constexpr std::size_t kCutPrefetch = 8192;

// Lengths from 2^31 - 1 on are refused whatever follows.
constexpr std::uint64_t kMaxLength = 0x7FFFFFFEu;

// At most ten bytes; bits past the 64th are dropped, as the reader does.
inline const std::uint8_t* read_varint(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& out) {
  if (p < end && *p < 0x80) {
    out = *p;
    return p + 1;
  }
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p == end) return nullptr;
    std::uint8_t b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      out = v;
      return p;
    }
  }
  return nullptr;
}

inline const std::uint8_t* skip_varint(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t* last = end - p > 10 ? p + 10 : end;
  for (; p < last; ++p)
    if (*p < 0x80) return p + 1;
  return nullptr;
}

// A key of at most five bytes and below 2^32.
const std::uint8_t* read_key(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t& out) {
  const std::uint8_t* start = p;
  std::uint64_t v = 0;
  p = read_varint(p, end, v);
  if (p == nullptr || p - start > 5 || v > 0xFFFFFFFFu) return nullptr;
  out = static_cast<std::uint32_t>(v);
  return p;
}

}  // namespace

// Field number 0 and wire types 6 and 7 fail; a known field with another wire type than its
// own is skipped as an unknown one.
WireSchema::Step WireSchema::step_of(const Message* type, std::uint32_t number, std::uint32_t wire) {
  if (wire == kEndGroup) return Step::kEndGroup;
  if (number == 0 || wire > kFixed32) return Step::kFail;
  switch (wire) {
    case kVarint: return Step::kVarint;
    case kFixed64: return Step::kFixed64;
    case kFixed32: return Step::kFixed32;
    case kStartGroup: return Step::kStartGroup;
    default: break;
  }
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

// Where the value after a key ends, its content unread; `payload` gets the start of a
// length-delimited one. Null for a value that cannot be skipped so (groups, bad keys) or fails.
inline const std::uint8_t* WireSchema::value_end(Step step, const std::uint8_t* p, const std::uint8_t* end,
                                                 const std::uint8_t*& payload) {
  switch (step) {
    case Step::kVarint:
      return skip_varint(p, end);
    case Step::kFixed64:
      return end - p >= 8 ? p + 8 : nullptr;
    case Step::kFixed32:
      return end - p >= 4 ? p + 4 : nullptr;
    case Step::kSkipLen:
    case Step::kString:
    case Step::kMessage:
    case Step::kPackedVarint:
    case Step::kPackedFixed64:
    case Step::kPackedFixed32: {
      std::uint64_t length = 0;
      p = read_varint(p, end, length);
      if (p == nullptr || length > kMaxLength || length > static_cast<std::uint64_t>(end - p)) return nullptr;
      payload = p;
      return p + length;
    }
    default:
      return nullptr;
  }
}

void WireSchema::add_message(const std::vector<FieldSpec>& fields) {
  std::uint32_t top = 0;
  for (const FieldSpec& f : fields) top = std::max(top, f.number);
  Message m;
  m.by_number.resize(static_cast<std::size_t>(top) + 1);
  for (const FieldSpec& f : fields) m.by_number[f.number] = Entry{f.kind, f.message};
  for (std::uint32_t key = 0; key < m.short_keys.size(); ++key) m.short_keys[key] = step_of(&m, key >> 3, key & 7);
  messages_.push_back(std::move(m));
}

bool WireSchema::validate() const {
  for (const Message& m : messages_)
    for (const Entry& e : m.by_number)
      if (e.kind == FieldKind::kMessage && e.message >= messages_.size()) return false;
  return true;
}

template <class Take>
void WireSchema::cut(const std::uint8_t* p, const std::uint8_t* end, const Message& type, int budget,
                     std::size_t piece, Take&& take) const {
  const std::uint8_t* begin = p;
  while (p < end) {
    // The hops from field to field outrun the hardware's prefetching.
    __builtin_prefetch(p + kCutPrefetch);
    const std::uint8_t* field_start = p;
    std::uint32_t key = 0;
    p = read_key(p, end, key);
    if (p == nullptr) break;
    Step step = step_of(&type, key >> 3, key & 7);
    const std::uint8_t* payload = nullptr;
    p = value_end(step, p, end, payload);
    if (p == nullptr) break;
    if (step == Step::kMessage && static_cast<std::size_t>(p - payload) >= piece && budget > 0) {
      // A message larger than a piece is cut in turn, within its own bounds and budget.
      if (begin < field_start) take(begin, field_start, type, budget);
      cut(payload, p, messages_[type.by_number[key >> 3].message], budget - 1, piece, take);
      begin = p;
    } else if (static_cast<std::size_t>(p - begin) >= piece) {
      take(begin, p, type, budget);
      begin = p;
    }
  }
  if (begin < end) take(begin, end, type, budget);
}

bool WireSchema::accepts(std::size_t root, const std::uint8_t* data, std::size_t size, unsigned threads) const {
  const std::uint8_t* end = data + size;
  const Message& type = messages_[root];
  if (threads <= 1 || size < kParallelBytes) return message_fields(data, end, type, kNestingBudget) == end;

  // Every cut is a field boundary as the whole check finds them, so the pieces together
  // accept exactly what the whole accepts. Each piece starts as soon as it is cut; twice as
  // many pieces as processors keep them busy while the cutting goes on.
  std::atomic<bool> refused{false};
  auto check = [&](const std::uint8_t* begin, const std::uint8_t* stop, const Message* of, int budget) {
    if (message_fields(begin, stop, *of, budget) != stop) refused.store(true, std::memory_order_relaxed);
  };
  std::size_t pieces = std::min(2 * static_cast<std::size_t>(threads), size / kMinPieceBytes);
  std::vector<std::jthread> workers;
  cut(data, end, type, kNestingBudget, size / pieces,
      [&](const std::uint8_t* begin, const std::uint8_t* stop, const Message& of, int budget) {
        try {
          workers.emplace_back(check, begin, stop, &of, budget);
        } catch (...) {
          check(begin, stop, &of, budget);  // no thread to be had: checked here
        }
      });
  for (std::jthread& w : workers) w.join();
  return !refused.load(std::memory_order_relaxed);
}

// The fields of a message of `type` from `p` to `end`: returns `end`, or null when refused.
const std::uint8_t* WireSchema::message_fields(const std::uint8_t* p, const std::uint8_t* end, const Message& type,
                                               int budget) const {
  while (p < end) {
    std::uint8_t key = *p;
    Step step = key < 0x80 ? type.short_keys[key] : Step::kLongKey;
    std::uint32_t number = key >> 3;
    ++p;
    if (step == Step::kLongKey) {
      std::uint32_t long_key = 0;
      p = read_key(p - 1, end, long_key);
      if (p == nullptr) return nullptr;
      number = long_key >> 3;
      step = step_of(&type, number, long_key & 7);
    }
    std::uint32_t message = step == Step::kMessage ? type.by_number[number].message : 0;
    p = field(p, end, step, message, number, budget);
    if (p == nullptr) return nullptr;
  }
  return p;
}

// The fields of a group from `p` up to and past its end key: all of them unknown fields.
const std::uint8_t* WireSchema::group_fields(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t number,
                                             int budget) const {
  while (p < end) {
    std::uint32_t key = 0;
    p = read_key(p, end, key);
    if (p == nullptr) return nullptr;
    Step step = step_of(nullptr, key >> 3, key & 7);
    if (step == Step::kEndGroup) return key >> 3 == number ? p : nullptr;
    p = field(p, end, step, 0, key >> 3, budget);
    if (p == nullptr) return nullptr;
  }
  return nullptr;
}

// The value of one field after its key.
const std::uint8_t* WireSchema::field(const std::uint8_t* p, const std::uint8_t* end, Step step,
                                      std::uint32_t message, std::uint32_t number, int budget) const {
  if (step == Step::kStartGroup) return budget > 0 ? group_fields(p, end, number, budget - 1) : nullptr;
  const std::uint8_t* payload = nullptr;
  const std::uint8_t* stop = value_end(step, p, end, payload);
  if (stop == nullptr) return nullptr;
  switch (step) {
    case Step::kString:
      return utf8_is_valid(payload, stop) ? stop : nullptr;
    case Step::kMessage:
      return budget > 0 ? message_fields(payload, stop, messages_[message], budget - 1) : nullptr;
    case Step::kPackedVarint:
      for (p = payload; p < stop;) {
        p = skip_varint(p, stop);
        if (p == nullptr) return nullptr;
      }
      return stop;
    case Step::kPackedFixed64:
      return (stop - payload) % 8 == 0 ? stop : nullptr;
    case Step::kPackedFixed32:
      return (stop - payload) % 4 == 0 ? stop : nullptr;
    default:
      return stop;  // a scalar, bytes, or an unknown field
  }
}

}  // namespace orv::wire
