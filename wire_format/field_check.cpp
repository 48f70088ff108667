#include "wire_format/field_check.hpp"

#include <bit>
#include <cstring>

#include "wire_format/utf8.hpp"

namespace orv::wire {

namespace {

// How far ahead of the skim bytes are asked for.
constexpr std::size_t kSkimAhead = 2048;

// Lengths from 2^31 - 1 on are refused whatever follows.
constexpr std::uint64_t kMaxLength = 0x7FFFFFFEu;

// At most ten bytes; bits past the 64th are dropped, as the reader does.
inline const std::uint8_t* read_varint(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& out) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p == end) return nullptr;
    const std::uint8_t b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      out = v;
      return p;
    }
  }
  return nullptr;
}

// A key of at most five bytes and below 2^32.
inline const std::uint8_t* read_key(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t& out) {
  const std::uint8_t* start = p;
  std::uint64_t v = 0;
  p = read_varint(p, end, v);
  if (p == nullptr || p - start > 5 || v > 0xFFFFFFFFu) return nullptr;
  out = static_cast<std::uint32_t>(v);
  return p;
}

// The length of a length-delimited value and the value's end within `end`; null when refused.
inline const std::uint8_t* read_length(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t*& payload) {
  std::uint64_t length = 0;
  if (p < end && *p < 0x80) {
    length = *p++;
  } else {
    p = read_varint(p, end, length);
    if (p == nullptr || length > kMaxLength) return nullptr;
  }
  if (length > static_cast<std::uint64_t>(end - p)) return nullptr;
  payload = p;
  return p + length;
}

// Varints back to back, each ending within the list: no run of ten bytes with the high bit
// set, and the last byte without it.
inline bool packed_varints_are_valid(const std::uint8_t* p, const std::uint8_t* stop) {
  if (p == stop) return true;
  if (stop[-1] >= 0x80) return false;
  int run = 0;
  for (; p < stop; ++p) {
    run = *p >= 0x80 ? run + 1 : 0;
    if (run == 10) return false;
  }
  return true;
}

// The key at `p` of a field of `type`: its step and number, and where its value starts; null
// when the key is refused.
inline const std::uint8_t* read_step(const std::uint8_t* p, const std::uint8_t* end, const WireSchema::Message& type,
                                     WireSchema::Step& step, std::uint32_t& number) {
  const std::uint8_t k = *p;
  if (k < 0x80) {
    step = type.short_keys[k];
    number = k >> 3;
    return p + 1;
  }
  std::uint32_t key = 0;
  p = read_key(p, end, key);
  if (p == nullptr) return nullptr;
  number = key >> 3;
  step = WireSchema::step_of(&type, number, wire_type_of_key(key));
  return p;
}

}  // namespace

// A varint value: ids and counts of a few bytes are measured in one word, read within the
// input, without a branch per byte.
inline const std::uint8_t* FieldCheck::skip_value_varint(const std::uint8_t* p, const std::uint8_t* end) const {
  if (input_end_ - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t last = ~word & 0x8080808080808080ULL;
    if (last != 0) {
      const auto n = static_cast<std::size_t>(std::countr_zero(last) / 8 + 1);
      return n <= static_cast<std::size_t>(end - p) ? p + n : nullptr;
    }
  }
  return skip_varint(p, end);
}

bool FieldCheck::text_is_valid(const std::uint8_t* p, std::size_t n) const {
  // Most texts are short and ASCII: one word, read within the input, settles them.
  if (n <= 8 && input_end_ - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t mask = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    if ((word & mask & 0x8080808080808080ULL) == 0) return true;
  }
  return utf8_is_valid(p, p + n);
}

const std::uint8_t* FieldCheck::fields(const std::uint8_t* p, const std::uint8_t* end, const Message& root,
                                       int budget) const {
  // The enclosing messages of the one being read.
  struct Frame {
    const std::uint8_t* end;
    const Message* type;
  };
  Frame stack[kNestingBudget + 1];
  int depth = 0;
  const Message* type = &root;
  for (;;) {
    if (p == end) {
      if (depth == 0) return p;
      --depth;
      end = stack[depth].end;
      type = stack[depth].type;
      ++budget;
      continue;
    }
    Step step;
    std::uint32_t number;
    p = read_step(p, end, *type, step, number);
    if (p == nullptr) return nullptr;
    switch (step) {
      case Step::kVarint:
        p = skip_value_varint(p, end);
        if (p == nullptr) return nullptr;
        break;
      case Step::kFixed64:
        if (end - p < 8) return nullptr;
        p += 8;
        break;
      case Step::kFixed32:
        if (end - p < 4) return nullptr;
        p += 4;
        break;
      case Step::kStartGroup:
        if (budget <= 0) return nullptr;
        p = group_fields(p, end, number, budget - 1);
        if (p == nullptr) return nullptr;
        break;
      case Step::kSkipLen:
      case Step::kString:
      case Step::kMessage:
      case Step::kPackedVarint:
      case Step::kPackedFixed64:
      case Step::kPackedFixed32: {
        const std::uint8_t* payload = nullptr;
        p = read_length(p, end, payload);
        if (p == nullptr) return nullptr;
        switch (step) {
          case Step::kString:
            if (!text_is_valid(payload, static_cast<std::size_t>(p - payload))) return nullptr;
            break;
          case Step::kMessage:
            if (budget <= 0) return nullptr;
            stack[depth++] = Frame{end, type};
            type = number < 16 ? &schema_.message(type->short_messages[number]) : &schema_.field_message(*type, number);
            end = p;
            p = payload;
            --budget;
            break;
          case Step::kPackedVarint:
            if (!packed_varints_are_valid(payload, p)) return nullptr;
            break;
          case Step::kPackedFixed64:
            if ((p - payload) % 8 != 0) return nullptr;
            break;
          case Step::kPackedFixed32:
            if ((p - payload) % 4 != 0) return nullptr;
            break;
          default:
            break;  // bytes, or an unknown field
        }
        break;
      }
      default:
        return nullptr;  // a refused key, or an end-group key outside its group
    }
  }
}

const std::uint8_t* FieldCheck::skim(const std::uint8_t* p, const std::uint8_t* end, const std::uint8_t* cut,
                                     const Message& type, int budget, std::size_t large, Inner* inner) const {
  while (p < end && p < cut) {
    // The reading is a chain of loads, each needing the one before: ask for the bytes ahead.
    __builtin_prefetch(p + kSkimAhead);
    const std::uint8_t* key = p;
    Step step;
    std::uint32_t number;
    p = read_step(p, end, type, step, number);
    if (p == nullptr) return nullptr;
    const std::uint8_t* payload = nullptr;
    switch (step) {
      case Step::kVarint: p = skip_varint(p, end); break;
      case Step::kFixed64: p = end - p >= 8 ? p + 8 : nullptr; break;
      case Step::kFixed32: p = end - p >= 4 ? p + 4 : nullptr; break;
      case Step::kStartGroup: p = budget > 0 ? group_fields(p, end, number, budget - 1) : nullptr; break;
      case Step::kMessage:
        p = read_length(p, end, payload);
        if (p == nullptr || budget <= 0) return nullptr;
        if (static_cast<std::size_t>(p - payload) >= large) {
          *inner = Inner{key, payload, p, &schema_.field_message(type, number)};
          return key;
        }
        break;
      case Step::kSkipLen:
      case Step::kString:
      case Step::kPackedVarint:
      case Step::kPackedFixed64:
      case Step::kPackedFixed32: p = read_length(p, end, payload); break;
      default: return nullptr;  // a refused key, or an end-group key outside its group
    }
    if (p == nullptr) return nullptr;
  }
  return p;
}

// The fields of a group from `p` up to and past its end key: all of them unknown fields. Groups
// within it are followed with a list of the open ones rather than a call per level, so that
// deeper input needs no more stack.
const std::uint8_t* FieldCheck::group_fields(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t number,
                                             int budget) const {
  std::uint32_t open[kNestingBudget];  // the numbers of the groups enclosing the current one
  int depth = 0;
  while (p < end) {
    std::uint32_t key = 0;
    p = read_key(p, end, key);
    if (p == nullptr) return nullptr;
    const Step step = WireSchema::step_of(nullptr, key >> 3, wire_type_of_key(key));
    const std::uint8_t* payload = nullptr;
    switch (step) {
      case Step::kEndGroup:
        if (key >> 3 != number) return nullptr;
        if (depth == 0) return p;
        number = open[--depth];
        ++budget;
        break;
      case Step::kVarint: p = skip_varint(p, end); break;
      case Step::kFixed64: p = end - p >= 8 ? p + 8 : nullptr; break;
      case Step::kFixed32: p = end - p >= 4 ? p + 4 : nullptr; break;
      case Step::kSkipLen: p = read_length(p, end, payload); break;
      case Step::kStartGroup:
        if (budget <= 0 || depth == kNestingBudget) return nullptr;
        open[depth++] = number;
        number = key >> 3;
        --budget;
        break;
      default: return nullptr;
    }
    if (p == nullptr) return nullptr;
  }
  return nullptr;
}

}  // namespace orv::wire
