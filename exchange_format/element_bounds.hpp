#pragma once
// The bounds recorded for some elements of one block of decision variables (element k is id
// start + k); the others keep a default.
//
// Memory follows use, not the block's size: elements are kept in pages of kPage, each made
// when one of its elements is first recorded, so a block of 10^12 elements of which one is
// used holds one page. While every recorded bound is the same, bit for bit (the usual case:
// bounds given as numbers), it is kept once and the pages hold marks only; the first
// different one gives every page a bound per element.
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "exchange_format/messages.hpp"

namespace orv::xf {

class ElementBounds {
 public:
  static constexpr unsigned kPageBits = 12;
  static constexpr Id kPage = Id{1} << kPageBits;

  // For a block of `count` elements.
  explicit ElementBounds(Id count = 0) : count_(count) {}
  ElementBounds(ElementBounds&&) noexcept = default;
  ElementBounds& operator=(ElementBounds&&) noexcept = default;

  // Records (replacing) the bound of element k (k below the count).
  void record(Id k, const Bound& b) {
    // Every element recorded with this very bound already (a variable met again): nothing
    // changes.
    if (marked_ == count_ && uniform_ && same(b, common_)) return;
    Page& p = page_for(k >> kPageBits);
    const auto at = static_cast<std::size_t>(k & (kPage - 1));
    if (uniform_) {
      if (marked_ == 0) common_ = b;
      if (same(b, common_)) {
        mark(p, at);
        return;
      }
      spread();
    }
    p.bounds[at] = b;
    mark(p, at);
  }
  // The bound recorded for element k; null when none is.
  const Bound* find(Id k) const {
    const Page* p = find_page(k >> kPageBits);
    const auto at = static_cast<std::size_t>(k & (kPage - 1));
    if (p == nullptr || p->marks[at] == 0) return nullptr;
    return uniform_ ? &common_ : &p->bounds[at];
  }

  // How many elements have a recorded bound.
  Id marked() const { return marked_; }
  // Every recorded bound is common(), bit for bit.
  bool uniform() const { return uniform_; }
  const Bound& common() const { return common_; }

  // f(k, bound) for every recorded element k in ascending order.
  template <class F>
  void for_each(F&& f) const {
    auto visit = [&](Id number, const Page& p) {
      for (Id at = 0; at < kPage; ++at)
        if (p.marks[at] != 0) f((number << kPageBits) + at, uniform_ ? common_ : p.bounds[at]);
    };
    for (std::size_t n = 0; n < flat_.size(); ++n)
      if (flat_[n]) visit(n, *flat_[n]);
    for (const auto& [number, p] : sparse_) visit(number, *p);
  }

 private:
  struct Page {
    std::uint8_t marks[kPage] = {};
    std::unique_ptr<Bound[]> bounds;  // once the bounds differ
  };
  // Blocks of up to this many pages find them in a table (a pointer per page); larger ones
  // in a map, so that the table never grows with a block that is hardly used.
  static constexpr Id kMostTablePages = Id{1} << 16;

  static bool same(const Bound& a, const Bound& b) {
    return std::bit_cast<std::uint64_t>(a.lower) == std::bit_cast<std::uint64_t>(b.lower) &&
           std::bit_cast<std::uint64_t>(a.upper) == std::bit_cast<std::uint64_t>(b.upper);
  }
  void mark(Page& p, std::size_t at) {
    marked_ += p.marks[at] == 0 ? 1 : 0;
    p.marks[at] = 1;
  }
  Id pages() const { return (count_ >> kPageBits) + ((count_ & (kPage - 1)) != 0 ? 1 : 0); }
  const Page* find_page(Id number) const {
    if (number < flat_.size()) return flat_[number].get();
    if (sparse_.empty()) return nullptr;
    if (cached_ != nullptr && cached_number_ == number) return cached_;
    auto it = sparse_.find(number);
    if (it == sparse_.end()) return nullptr;
    cached_number_ = number;
    cached_ = it->second.get();
    return cached_;
  }
  Page& page_for(Id number) {
    if (number < flat_.size() && flat_[number]) return *flat_[number];
    if (cached_ != nullptr && cached_number_ == number) return *cached_;
    return make_page(number);
  }
  Page& make_page(Id number);
  // The first bound that differs from the common one: every page gets a bound per element.
  void spread();

  Id count_ = 0;
  Id marked_ = 0;
  bool uniform_ = true;
  Bound common_{};
  std::vector<std::unique_ptr<Page>> flat_;
  std::map<Id, std::unique_ptr<Page>> sparse_;
  // The page of the map last used (elements are mostly met in runs).
  mutable Id cached_number_ = 0;
  mutable Page* cached_ = nullptr;
};

inline const Bound& DecisionVariableBlock::bound(Id id) const {
  if (bounds != nullptr)
    if (const Bound* b = bounds->find(id - start)) return *b;
  return default_bound;
}

}  // namespace orv::xf
