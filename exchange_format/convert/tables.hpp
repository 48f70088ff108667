#pragma once
// Accumulation tables of the function arithmetic: a key's value is the sum of what was added
// under it, in order; a removing table deletes a key as soon as its value is near zero.
// Values of one key are combined strictly in the order they arrive, so a table filled in
// place and sorted once at the end gives the same numbers as an ordered map updated entry by
// entry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "exchange_format/messages.hpp"

namespace orv::xf {

// 2^-52: an entry whose absolute value is at most this is removed; NaN never is.
inline constexpr double kZeroTolerance = 0x1p-52;
inline bool near_zero(double v) { return std::fabs(v) <= kZeroTolerance; }

// a + b and a * b whose NaN, when both operands are NaN, is that of `a`, as the processor's
// instruction for a + b gives it. The compiler may swap the operands of + and *, and which
// NaN a sum of two NaNs keeps shows in the encoded sign bit.
inline double add_ordered(double a, double b) { return std::isnan(a) ? a + a : a + b; }
inline double mul_ordered(double a, double b) { return std::isnan(a) ? a * a : a * b; }

// A pair of ids, (row, column) or (smaller, larger).
struct IdPair {
  Id first;
  Id second;
  bool operator==(const IdPair&) const = default;
  bool operator<(const IdPair& o) const { return first != o.first ? first < o.first : second < o.second; }
};

inline std::uint64_t mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  return k;
}
inline std::size_t key_hash(std::uint64_t k) { return static_cast<std::size_t>(mix(k)); }
inline std::size_t key_hash(const IdPair& k) { return static_cast<std::size_t>(mix(k.first * 0x9e3779b97f4a7c15ULL ^ mix(k.second))); }

// Open-addressing map from a key to a 32-bit position in the caller's entry list.
template <class Key>
class PositionMap {
 public:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  std::uint32_t find(const Key& key) const {
    if (slots_.empty()) return kNone;
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.pos == kNone) return kNone;
      if (s.key == key) return s.pos;
    }
  }
  // The position of `key`, inserting `pos` when it is new.
  std::uint32_t find_or_insert(const Key& key, std::uint32_t pos) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.pos == kNone) {
        s.key = key;
        s.pos = pos;
        ++size_;
        return pos;
      }
      if (s.key == key) return s.pos;
    }
  }
  void reserve(std::size_t n) {
    while ((n + 1) * 4 > slots_.size() * 3) grow();
  }
  std::size_t size() const { return size_; }
  void clear() {
    slots_.clear();
    mask_ = 0;
    size_ = 0;
  }

 private:
  struct Slot {
    Key key{};
    std::uint32_t pos = kNone;
  };
  static std::size_t hash(const Key& k) { return key_hash(k); }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t cap = old.empty() ? 16 : old.size() * 2;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.pos != kNone) find_or_insert(s.key, s.pos);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// A table filled in place: entries in first-arrival order, found through a position map
// once there are more than a few of them.
template <class Key>
class Table {
 public:
  struct Entry {
    Key key;
    double value;
    bool alive;
  };

  // Removing addition: the key goes away when its new value is near zero, and a later
  // addition starts again from 0.0.
  void add(const Key& key, double c) {
    Entry& e = entry(key);
    const double v = (e.alive ? e.value : 0.0) + c;
    if (near_zero(v)) {
      if (e.alive) {
        e.alive = false;
        --live_;
      }
      return;
    }
    if (!e.alive) {
      e.alive = true;
      ++live_;
    }
    e.value = v;
  }
  // Keeping addition: nothing is ever deleted.
  void add_keeping(const Key& key, double c) {
    Entry& e = entry(key);
    if (!e.alive) {
      e.alive = true;
      e.value = 0.0;
      ++live_;
    }
    e.value += c;
  }
  std::size_t live() const { return live_; }
  void reserve(std::size_t n) { entries_.reserve(n); }
  void clear() {
    entries_.clear();
    index_.clear();
    live_ = 0;
  }
  // The live entries sorted by key (`less`), taken out of the table.
  template <class Less>
  std::vector<Entry> take_sorted(Less less) {
    std::vector<Entry> out;
    out.reserve(live_);
    for (Entry& e : entries_)
      if (e.alive) out.push_back(std::move(e));
    auto by_key = [&](const Entry& a, const Entry& b) { return less(a.key, b.key); };
    if (!std::is_sorted(out.begin(), out.end(), by_key)) std::sort(out.begin(), out.end(), by_key);
    clear();
    return out;
  }

 private:
  static constexpr std::size_t kScan = 12;
  Entry& entry(const Key& key) {
    const auto n = static_cast<std::uint32_t>(entries_.size());
    if (n <= kScan && index_.size() == 0) {
      for (Entry& e : entries_)
        if (e.key == key) return e;
      entries_.push_back(Entry{key, 0.0, false});
      if (n + 1 > kScan)
        for (std::uint32_t k = 0; k <= n; ++k) index_.find_or_insert(entries_[k].key, k);
      return entries_.back();
    }
    const std::uint32_t pos = index_.find_or_insert(key, n);
    if (pos != n) return entries_[pos];
    entries_.push_back(Entry{key, 0.0, false});
    return entries_.back();
  }
  std::vector<Entry> entries_;
  PositionMap<Key> index_;
  std::size_t live_ = 0;
};

// The canonical linear terms of a sum whose terms arrived in the given order: sorted by id,
// the terms of one id summed in arrival order through a removing table (a near-zero sum
// removes the id, and a later term starts again from 0.0), near-zero sums left out. Works in
// place and returns how many terms are kept, at the front.
std::size_t canonical_linear_terms_general(std::span<LinearTerm> terms);
inline std::size_t canonical_linear_terms(std::span<LinearTerm> terms) {
  // One term, or two in id order (the sums that make most constraints): each is kept unless
  // near zero.
  if (terms.size() == 1 || (terms.size() == 2 && terms[0].id < terms[1].id)) {
    std::size_t out = 0;
    for (std::size_t k = 0; k < terms.size(); ++k) {
      const double v = add_ordered(0.0, terms[k].coefficient);
      if (!near_zero(v)) terms[out++] = LinearTerm{terms[k].id, v};
    }
    return out;
  }
  return canonical_linear_terms_general(terms);
}

// Graded order of id lists: longer first, then ascending lexicographic.
inline bool graded_less(const std::vector<Id>& a, const std::vector<Id>& b) {
  if (a.size() != b.size()) return a.size() > b.size();
  return a < b;
}

}  // namespace orv::xf
