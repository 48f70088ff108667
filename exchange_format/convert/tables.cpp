#include "exchange_format/convert/tables.hpp"

#include <bit>
#include <memory>
#include <optional>

namespace orv::xf {

namespace {

bool id_less(const LinearTerm& a, const LinearTerm& b) { return a.id < b.id; }

// Replays terms sorted by id (equal ids in arrival order) through a removing table, in place.
std::size_t replay_removing(std::span<LinearTerm> terms) {
  std::size_t out = 0;
  std::size_t k = 0;
  const std::size_t n = terms.size();
  while (k < n) {
    const Id id = terms[k].id;
    double v = 0.0;
    bool alive = false;
    for (; k < n && terms[k].id == id; ++k) {
      v = add_ordered(alive ? v : 0.0, terms[k].coefficient);
      alive = !near_zero(v);
    }
    if (alive) terms[out++] = LinearTerm{id, v};
  }
  return out;
}

// Ids that fill most of lo..lo+range-1: each id's sum is kept in a slot of its own, in arrival
// order, and the slots are read in id order. No sort, the same sums as a replay.
std::size_t dense_fold(std::span<LinearTerm> terms, Id lo, std::size_t range) {
  std::unique_ptr<double[]> value(new double[range]);
  std::vector<std::uint8_t> alive(range, 0);
  for (const LinearTerm& t : terms) {
    const std::size_t k = t.id - lo;
    const double v = add_ordered(alive[k] ? value[k] : 0.0, t.coefficient);
    value[k] = v;
    alive[k] = !near_zero(v);
  }
  std::size_t out = 0;
  for (std::size_t k = 0; k < range; ++k)
    if (alive[k]) terms[out++] = LinearTerm{lo + k, value[k]};
  return out;
}

// Stable LSD radix sort on id - lo, `passes` digits of kBits bits.
constexpr unsigned kBits = 11;
void radix_sort(std::span<LinearTerm> terms, Id lo, unsigned passes) {
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  const std::size_t n = terms.size();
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
  if (from != terms.data()) std::copy(from, from + n, terms.data());
}

// Terms made by a loop whose every step adds the same few terms, each moving up with the step
// (x[i, j] and y[i, j] over j): as many runs of ascending ids as a step adds, interleaved.
// Their number (2 to kMostRuns), or 0 when the terms are not such.
constexpr std::size_t kMostRuns = 8;
std::size_t interleaved_runs(std::span<const LinearTerm> terms) {
  const std::size_t n = terms.size();
  for (std::size_t k = 2; k <= kMostRuns && 2 * k <= n; ++k) {
    if (n % k != 0) continue;
    bool runs = true;
    for (std::size_t i = k; i < n && runs; ++i) runs = terms[i - k].id < terms[i].id;
    if (runs) return k;
  }
  return 0;
}

// Merges k interleaved runs (term r + k t is the t-th of run r) into id order, equal ids in
// arrival order, in place.
void merge_runs(std::span<LinearTerm> terms, std::size_t k) {
  const std::size_t n = terms.size();
  std::vector<LinearTerm> merged;
  merged.reserve(n);
  std::size_t head[kMostRuns];
  for (std::size_t r = 0; r < k; ++r) head[r] = r;
  for (std::size_t out = 0; out < n; ++out) {
    // The least id among the heads; of equal ids the one that came first.
    std::size_t best = kMostRuns;
    for (std::size_t r = 0; r < k; ++r) {
      if (head[r] >= n) continue;
      if (best == kMostRuns || terms[head[r]].id < terms[head[best]].id ||
          (terms[head[r]].id == terms[head[best]].id && head[r] < head[best]))
        best = r;
    }
    merged.push_back(terms[head[best]]);
    head[best] += k;
  }
  std::copy(merged.begin(), merged.end(), terms.begin());
}

// Whether k interleaved runs come one after another in id order, each run's last id below
// the next run's first: then their merge puts them one after another.
bool runs_follow_each_other(std::span<const LinearTerm> terms, std::size_t k) {
  const std::size_t last = terms.size() - k;  // the last term of run 0
  for (std::size_t r = 0; r + 1 < k; ++r)
    if (terms[last + r].id >= terms[r + 1].id) return false;
  return true;
}

// The merge of such runs replayed through a removing table: every id is there once, so each
// term is kept, summed from 0.0, unless near zero; in place, returning how many are kept.
std::size_t unshuffle_removing(std::span<LinearTerm> terms, std::size_t k) {
  const std::size_t n = terms.size();
  std::vector<LinearTerm> kept;
  kept.reserve(n);
  for (std::size_t r = 0; r < k; ++r) {
    for (std::size_t i = r; i < n; i += k) {
      const double v = add_ordered(0.0, terms[i].coefficient);
      if (!near_zero(v)) kept.push_back(LinearTerm{terms[i].id, v});
    }
  }
  std::copy(kept.begin(), kept.end(), terms.begin());
  return kept.size();
}

// Terms made by a loop whose every step adds the canonical terms of a few runs, each moving up
// with the step (the x[i, j] and then the y[i, j] of a sum over j, for each i of a sum over
// i): every step adds one chunk of c terms to each of k runs. When each run ascends from
// chunk to chunk and the runs follow each other in id order, they are taken run after run,
// each term kept unless near zero (every id is there once); returns how many are kept, or
// nothing when the terms are not such. `round` is the length of the first ascending stretch.
std::optional<std::size_t> unchunk_removing(std::span<LinearTerm> terms, std::size_t round) {
  const std::size_t n = terms.size();
  if (round < 2 || n % round != 0 || n == round) return std::nullopt;
  const std::size_t rounds = n / round;
  for (std::size_t k = 2; k <= kMostRuns; ++k) {
    if (round % k != 0) continue;
    const std::size_t c = round / k;
    bool ascending = true;
    for (std::size_t r = 0; r < k && ascending; ++r) {
      // Run r: its chunk in every round, one after another.
      Id previous = terms[r * c].id;
      for (std::size_t t = 0; t < rounds && ascending; ++t) {
        const LinearTerm* chunk = terms.data() + t * round + r * c;
        for (std::size_t u = t == 0 ? 1 : 0; u < c; ++u) {
          ascending = previous < chunk[u].id;
          previous = chunk[u].id;
          if (!ascending) break;
        }
      }
      // The run's last id below the next run's first.
      if (ascending && r + 1 < k) ascending = previous < terms[(r + 1) * c].id;
    }
    if (!ascending) continue;
    // Run 0 moves toward the front in place; the others are set aside first.
    std::vector<LinearTerm> others;
    others.reserve(n - rounds * c);
    for (std::size_t t = 0; t < rounds; ++t)
      others.insert(others.end(), terms.begin() + t * round + c, terms.begin() + (t + 1) * round);
    std::size_t out = 0;
    auto keep = [&](const LinearTerm& term) {
      const double v = add_ordered(0.0, term.coefficient);
      if (!near_zero(v)) terms[out++] = LinearTerm{term.id, v};
    };
    for (std::size_t t = 0; t < rounds; ++t)
      for (std::size_t u = 0; u < c; ++u) keep(terms[t * round + u]);
    const std::size_t rest = (k - 1) * c;  // of each round, in `others`
    for (std::size_t r = 1; r < k; ++r)
      for (std::size_t t = 0; t < rounds; ++t)
        for (std::size_t u = 0; u < c; ++u) keep(others[t * rest + (r - 1) * c + u]);
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::size_t canonical_linear_terms_general(std::span<LinearTerm> terms) {
  const std::size_t n = terms.size();
  // Sums of a few terms, and sums whose terms came in order, are the common case: no sort.
  if (std::is_sorted(terms.begin(), terms.end(), id_less)) return replay_removing(terms);
  if (n <= 32) {
    for (std::size_t i = 1; i < n; ++i) {
      const LinearTerm t = terms[i];
      std::size_t j = i;
      for (; j > 0 && t.id < terms[j - 1].id; --j) terms[j] = terms[j - 1];
      terms[j] = t;
    }
    return replay_removing(terms);
  }
  if (const std::size_t k = interleaved_runs(terms)) {
    if (runs_follow_each_other(terms, k)) return unshuffle_removing(terms, k);
    merge_runs(terms, k);
    return replay_removing(terms);
  }
  const auto descent = std::is_sorted_until(terms.begin(), terms.end(), id_less);
  if (const auto kept = unchunk_removing(terms, static_cast<std::size_t>(descent - terms.begin()))) return *kept;
  // (Two of each, every other term: the minima and maxima do not wait on each other.)
  Id lo = terms[0].id, hi = terms[0].id, lo2 = lo, hi2 = hi;
  for (std::size_t k = 1; k + 1 < n; k += 2) {
    lo = std::min(lo, terms[k].id);
    hi = std::max(hi, terms[k].id);
    lo2 = std::min(lo2, terms[k + 1].id);
    hi2 = std::max(hi2, terms[k + 1].id);
  }
  lo = std::min({lo, lo2, terms[n - 1].id});
  hi = std::max({hi, hi2, terms[n - 1].id});
  const Id span = hi - lo;
  if (span < 2 * static_cast<Id>(n)) return dense_fold(terms, lo, static_cast<std::size_t>(span) + 1);
  // Radix passes touch every bucket: for short lists, or ids far apart, a merge sort costs less.
  const unsigned passes = (static_cast<unsigned>(std::bit_width(span)) + kBits - 1) / kBits;
  if (n >= 512 && passes <= 3) {
    radix_sort(terms, lo, passes);
  } else {
    std::stable_sort(terms.begin(), terms.end(), id_less);
  }
  return replay_removing(terms);
}

}  // namespace orv::xf
