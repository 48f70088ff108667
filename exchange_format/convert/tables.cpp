#include "exchange_format/convert/tables.hpp"

#include <bit>

namespace orv::xf {

void stable_sort_by_id(std::vector<LinearTerm>& terms) {
  const std::size_t n = terms.size();
  auto less = [](const LinearTerm& a, const LinearTerm& b) { return a.id < b.id; };
  if (std::is_sorted(terms.begin(), terms.end(), less)) return;
  if (n <= 32) {
    for (std::size_t i = 1; i < n; ++i) {
      LinearTerm t = terms[i];
      std::size_t j = i;
      for (; j > 0 && t.id < terms[j - 1].id; --j) terms[j] = terms[j - 1];
      terms[j] = t;
    }
    return;
  }
  Id lo = terms[0].id, hi = terms[0].id;
  for (const LinearTerm& t : terms) {
    lo = std::min(lo, t.id);
    hi = std::max(hi, t.id);
  }
  constexpr unsigned kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  const unsigned passes = (static_cast<unsigned>(std::bit_width(hi - lo)) + kBits - 1) / kBits;
  // Radix passes touch every bucket: for short lists a merge sort costs less.
  if (passes > 3 || n < 8192) {
    std::stable_sort(terms.begin(), terms.end(), less);
    return;
  }
  std::vector<LinearTerm> buffer(n);
  std::vector<std::size_t> count(kBuckets);
  LinearTerm* from = terms.data();
  LinearTerm* to = buffer.data();
  for (unsigned pass = 0; pass < passes; ++pass) {
    const unsigned shift = pass * kBits;
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t k = 0; k < n; ++k) ++count[((from[k].id - lo) >> shift) & (kBuckets - 1)];
    std::size_t sum = 0;
    for (std::size_t& c : count) {
      const std::size_t here = c;
      c = sum;
      sum += here;
    }
    for (std::size_t k = 0; k < n; ++k) to[count[((from[k].id - lo) >> shift) & (kBuckets - 1)]++] = from[k];
    std::swap(from, to);
  }
  if (from != terms.data()) terms.swap(buffer);
}

void replay_removing(std::vector<LinearTerm>& terms) {
  std::size_t out = 0;
  std::size_t k = 0;
  const std::size_t n = terms.size();
  while (k < n) {
    const Id id = terms[k].id;
    double v = 0.0;
    bool alive = false;
    for (; k < n && terms[k].id == id; ++k) {
      v = (alive ? v : 0.0) + terms[k].coefficient;
      alive = !near_zero(v);
    }
    if (alive) terms[out++] = LinearTerm{id, v};
  }
  terms.resize(out);
}

}  // namespace orv::xf
