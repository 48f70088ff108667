#include "protobuf/wire_check.hpp"

#include <google/protobuf/descriptor.h>

#include <algorithm>

#include "wire_format/utf8.hpp"

namespace orv {

namespace {

namespace gp = google::protobuf;

enum Wire : std::uint32_t { kVarint = 0, kFixed64 = 1, kLen = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

class Cursor {
 public:
  Cursor(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}

  bool done() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  // At most ten bytes; the tenth may only hold the value's top bit.
  bool varint(std::uint64_t& out) {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (p_ == end_) return false;
      std::uint8_t b = *p_++;
      if (i == 9 && b > 1) return false;
      v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) {
        out = v;
        return true;
      }
    }
    return false;
  }

  bool key(std::uint32_t& number, std::uint32_t& wire) {
    std::uint64_t k = 0;
    if (!varint(k) || k > 0xFFFFFFFFULL) return false;
    wire = static_cast<std::uint32_t>(k & 7);
    number = static_cast<std::uint32_t>(k >> 3);
    return wire <= 5 && number != 0;
  }

  bool skip(std::size_t n) {
    if (remaining() < n) return false;
    p_ += n;
    return true;
  }

  // A length-delimited payload, as a cursor of its own.
  bool payload(Cursor& out) {
    std::uint64_t n = 0;
    if (!varint(n) || n > remaining()) return false;
    out = Cursor(p_, p_ + n);
    p_ += n;
    return true;
  }

  const std::uint8_t* begin() const { return p_; }
  const std::uint8_t* end() const { return end_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Each function also lowers `least_budget` to the budget of the deepest level it reaches: how
// deeply the input nests.
bool skip_field(Cursor& c, std::uint32_t number, std::uint32_t wire, int budget, int& least_budget);

// The fields of a group up to its end key, each skipped with `budget`.
bool skip_group(Cursor& c, std::uint32_t number, int budget, int& least_budget) {
  least_budget = std::min(least_budget, budget);
  while (!c.done()) {
    std::uint32_t n = 0;
    std::uint32_t w = 0;
    if (!c.key(n, w)) return false;
    if (w == kEndGroup) return n == number;
    if (!skip_field(c, n, w, budget, least_budget)) return false;
  }
  return false;
}

bool skip_field(Cursor& c, std::uint32_t number, std::uint32_t wire, int budget, int& least_budget) {
  if (budget <= 0) return false;
  std::uint64_t v = 0;
  Cursor inner(nullptr, nullptr);
  switch (wire) {
    case kVarint: return c.varint(v);
    case kFixed64: return c.skip(8);
    case kFixed32: return c.skip(4);
    case kLen: return c.payload(inner);
    case kStartGroup: return skip_group(c, number, budget - 1, least_budget);
    default: return false;  // an end-group key outside a group
  }
}

bool message_is_valid(Cursor c, const gp::Descriptor* type, int budget, int& least_budget);

bool known_field_is_valid(Cursor& c, const gp::FieldDescriptor* f, std::uint32_t wire, int budget,
                          int& least_budget) {
  std::uint64_t v = 0;
  Cursor inner(nullptr, nullptr);
  switch (f->type()) {
    case gp::FieldDescriptor::TYPE_MESSAGE:
      if (wire != kLen || !c.payload(inner)) return false;
      return budget > 0 && message_is_valid(inner, f->message_type(), budget - 1, least_budget);
    case gp::FieldDescriptor::TYPE_STRING:
      if (wire != kLen || !c.payload(inner)) return false;
      return wire::utf8_is_valid(inner.begin(), inner.end());
    case gp::FieldDescriptor::TYPE_UINT64:
    case gp::FieldDescriptor::TYPE_ENUM:
      if (wire == kVarint) return c.varint(v);
      if (wire != kLen || !f->is_repeated() || !c.payload(inner)) return false;
      while (!inner.done())
        if (!inner.varint(v)) return false;
      return true;
    default:
      // The model schema uses no other field type.
      return false;
  }
}

bool message_is_valid(Cursor c, const gp::Descriptor* type, int budget, int& least_budget) {
  least_budget = std::min(least_budget, budget);
  while (!c.done()) {
    std::uint32_t number = 0;
    std::uint32_t wire = 0;
    if (!c.key(number, wire)) return false;
    const gp::FieldDescriptor* f = type->FindFieldByNumber(static_cast<int>(number));
    bool ok = f != nullptr ? known_field_is_valid(c, f, wire, budget, least_budget)
                           : skip_field(c, number, wire, budget, least_budget);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool wire_is_valid(const std::uint8_t* data, std::size_t size, const gp::Descriptor* type, int& depth) {
  int least_budget = kWireNestingBudget;
  const bool valid = message_is_valid(Cursor(data, data + size), type, kWireNestingBudget, least_budget);
  depth = kWireNestingBudget - least_budget;
  return valid;
}

}  // namespace orv
