#include "protobuf/wire_check.hpp"

#include <google/protobuf/descriptor.h>

#include <algorithm>
#include <vector>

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

// A message being read, or a group within one (`type` null), whose fields are all unknown and
// are read from the enclosing message's cursor up to the end key of field `group`.
struct Level {
  Cursor cursor;
  const gp::Descriptor* type;
  std::uint32_t group;
  int budget;
};

// The input's messages and groups are read with a list of the enclosing ones rather than a call
// per level: the check runs before anything knows how deeply the input nests, so it must not need
// more stack for deeper input. Lowers `least_budget` to the budget of the deepest level reached.
class Reader {
 public:
  Reader(Cursor c, const gp::Descriptor* type, int budget, int& least_budget)
      : level_{c, type, 0, budget}, least_budget_(least_budget) {
    least_budget_ = std::min(least_budget_, budget);
  }

  bool valid() {
    for (;;) {
      Cursor& c = level_.cursor;
      if (c.done()) {
        if (level_.type == nullptr) return false;  // a group without its end key
        if (outer_.empty()) return true;
        level_ = outer_.back();  // its cursor is past the message just read
        outer_.pop_back();
        continue;
      }
      std::uint32_t number = 0;
      std::uint32_t wire = 0;
      if (!c.key(number, wire)) return false;
      if (level_.type == nullptr) {
        if (wire == kEndGroup) {
          if (number != level_.group) return false;
          const Cursor rest = c;
          level_ = outer_.back();
          outer_.pop_back();
          level_.cursor = rest;
          continue;
        }
        if (!unknown_field(number, wire)) return false;
        continue;
      }
      const gp::FieldDescriptor* f = level_.type->FindFieldByNumber(static_cast<int>(number));
      if (!(f != nullptr ? known_field(f, wire) : unknown_field(number, wire))) return false;
    }
  }

 private:
  void enter(Level inner) {
    outer_.push_back(level_);
    level_ = inner;
    least_budget_ = std::min(least_budget_, inner.budget);
  }

  bool unknown_field(std::uint32_t number, std::uint32_t wire) {
    if (level_.budget <= 0) return false;
    Cursor& c = level_.cursor;
    std::uint64_t v = 0;
    Cursor inner(nullptr, nullptr);
    switch (wire) {
      case kVarint: return c.varint(v);
      case kFixed64: return c.skip(8);
      case kFixed32: return c.skip(4);
      case kLen: return c.payload(inner);
      case kStartGroup: enter(Level{c, nullptr, number, level_.budget - 1}); return true;
      default: return false;  // an end-group key outside a group
    }
  }

  bool known_field(const gp::FieldDescriptor* f, std::uint32_t wire) {
    Cursor& c = level_.cursor;
    std::uint64_t v = 0;
    Cursor inner(nullptr, nullptr);
    switch (f->type()) {
      case gp::FieldDescriptor::TYPE_MESSAGE:
        if (wire != kLen || !c.payload(inner) || level_.budget <= 0) return false;
        enter(Level{inner, f->message_type(), 0, level_.budget - 1});
        return true;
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

  Level level_;
  std::vector<Level> outer_;
  int& least_budget_;
};

}  // namespace

bool wire_is_valid(const std::uint8_t* data, std::size_t size, const gp::Descriptor* type, int& depth) {
  int least_budget = kWireNestingBudget;
  const bool valid = Reader(Cursor(data, data + size), type, kWireNestingBudget, least_budget).valid();
  depth = kWireNestingBudget - least_budget;
  return valid;
}

}  // namespace orv
