#include "generation/instance_data/random.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "binding/python_error.hpp"
#include "dataset_library/common/library_text.hpp"
#include "util/float_cast.hpp"
#include "util/memory_capacity.hpp"
#include "util/stack_guard.hpp"
#include "util/value_text.hpp"

namespace orv {

// ---------------------------------------------------------------------------------------------
// Seeding.

Xoshiro256 seed_generator_from_u64(std::uint64_t seed) {
  Xoshiro256 g{};
  std::uint64_t z = seed;
  for (std::uint64_t& word : g.s) {
    z += 0x9E3779B97F4A7C15ULL;
    std::uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    word = x ^ (x >> 31);
  }
  if ((g.s[0] | g.s[1] | g.s[2] | g.s[3]) == 0) return seed_generator_from_u64(0);
  return g;
}

Xoshiro256 seed_generator_from_entropy() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise(ErrorKind::OSError, "from_entropy failed: " + ds::system_message(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  Xoshiro256 g{};
  for (int k = 0; k < 4; ++k) {
    std::uint64_t w = 0;
    for (int b = 7; b >= 0; --b) w = (w << 8) | bytes[k * 8 + b];  // little-endian words
    g.s[k] = w;
  }
  if ((g.s[0] | g.s[1] | g.s[2] | g.s[3]) == 0) return seed_generator_from_u64(0);
  return g;
}

// ---------------------------------------------------------------------------------------------
// Float draws.

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMaxRand = 1.0 - 0x1p-52;     // the largest V01 draw
constexpr double kWiden = 1.0 + 0x1p-52;       // stretches V01 to reach 1 in wide spans
constexpr double kOpenShift = 1.0 - 0x1p-53;   // 0.9999999999999999

[[noreturn]] void empty_range() { raise(ErrorKind::ValueError, "cannot sample empty range"); }

double u01(Xoshiro256& g) { return static_cast<double>(g.next_u64() >> 11) * 0x1p-53; }
double oc01(Xoshiro256& g) { return static_cast<double>((g.next_u64() >> 11) + 1) * 0x1p-53; }
double one_to_two(Xoshiro256& g) { return std::bit_cast<double>((g.next_u64() >> 12) | 0x3FF0000000000000ULL); }
double v01(Xoshiro256& g) { return one_to_two(g) - 1.0; }
double o01(Xoshiro256& g) { return one_to_two(g) - kOpenShift; }

bool wide(double span) { return !(span < kMax) || !std::isfinite(span); }

bool value_range_empty(const PyValueRange& r) {
  if (!r.start.is_bounded() || !r.end.is_bounded()) return false;
  if (r.start.kind == BoundKind::Included && r.end.kind == BoundKind::Included) return r.start.value > r.end.value;
  return r.start.value >= r.end.value;
}

// Every value of the range lies below zero.
bool below_zero(const PyValueRange& r) {
  switch (r.end.kind) {
    case BoundKind::Included: return r.end.value < 0.0;
    case BoundKind::Excluded: return r.end.value <= 0.0;
    case BoundKind::Unbounded: return false;
  }
  return false;
}

// A value range prepared once for any number of draws: which formula applies and its
// constants (the closed draw's scale in particular). A failure is kept and raised by the
// first draw, so that a range no value is drawn from never fails.
class ValueSampler {
 public:
  ValueSampler(const PyValueRange& range, bool integer);
  double draw(Xoshiro256& g) const {
    const double r = draw_float(g);
    return integer_ ? whole(r) : r;
  }

 private:
  enum class Formula : std::uint8_t {
    Fail,
    Closed,           // C(a, c): V01 × scale + a
    HalfOpen,         // H(a, c): retried until below c
    WideClosed,       // both included, wide span
    WideHalfOpen,     // included, excluded, wide span
    WideToMax,        // included, unbounded, wide span
    OpenClosed,       // excluded, included
    Open,             // both excluded
    OpenToMax,        // excluded, unbounded
    WideFromMin,      // unbounded, included, wide span
    WideFromMinOpen,  // unbounded, excluded, wide span
    Unit,             // both unbounded: U01
  };

  void prepare_closed(double lo, double hi);
  double draw_float(Xoshiro256& g) const;
  double whole(double r) const;

  Formula formula_ = Formula::Fail;
  const char* failure_ = "cannot sample empty range";
  double a_ = 0.0;
  double c_ = 0.0;
  double scale_ = 0.0;
  bool integer_;
  bool floor_negative_;
};

ValueSampler::ValueSampler(const PyValueRange& range, bool integer)
    : a_(range.start.value), c_(range.end.value), integer_(integer), floor_negative_(below_zero(range)) {
  if (value_range_empty(range)) return;
  const BoundKind ek = range.end.kind;
  switch (range.start.kind) {
    case BoundKind::Included:
      if (ek == BoundKind::Included) {
        if (wide(c_ - a_)) {
          formula_ = Formula::WideClosed;
        } else if (!(a_ > c_)) {
          prepare_closed(a_, c_);
        }
      } else if (ek == BoundKind::Excluded) {
        if (wide(c_ - a_)) {
          formula_ = Formula::WideHalfOpen;
        } else if (!(a_ >= c_)) {
          formula_ = Formula::HalfOpen;
        }
      } else if (wide(kMax - a_)) {
        formula_ = Formula::WideToMax;
      } else if (!(a_ > kMax)) {
        prepare_closed(a_, kMax);
      }
      return;
    case BoundKind::Excluded:
      formula_ = ek == BoundKind::Included   ? Formula::OpenClosed
                 : ek == BoundKind::Excluded ? Formula::Open
                                             : Formula::OpenToMax;
      return;
    case BoundKind::Unbounded:
      if (ek == BoundKind::Included) {
        if (wide(c_ + kMax)) {
          formula_ = Formula::WideFromMin;
        } else if (!(c_ < -kMax)) {
          prepare_closed(-kMax, c_);
        }
      } else if (ek == BoundKind::Excluded) {
        if (wide(c_ + kMax)) {
          formula_ = Formula::WideFromMinOpen;
        } else if (!(c_ <= -kMax)) {
          a_ = -kMax;
          formula_ = Formula::HalfOpen;
        }
      } else {
        formula_ = Formula::Unit;
      }
      return;
  }
}

// C(lo, hi): the scale, shrunk until the largest draw stays within hi.
void ValueSampler::prepare_closed(double lo, double hi) {
  double scale = (hi - lo) / kMaxRand;
  if (!std::isfinite(scale)) {
    failure_ = "Uniform::new_inclusive: range overflow";
    return;
  }
  while (scale * kMaxRand + lo > hi) scale = std::bit_cast<double>(std::bit_cast<std::uint64_t>(scale) - 1);
  a_ = lo;
  scale_ = scale;
  formula_ = Formula::Closed;
}

double ValueSampler::draw_float(Xoshiro256& g) const {
  const double a = a_;
  const double c = c_;
  switch (formula_) {
    case Formula::Fail: break;
    case Formula::Closed: return v01(g) * scale_ + a;
    case Formula::HalfOpen: {
      const double scale = c - a;
      for (;;) {
        const double r = v01(g) * scale + a;
        if (r < c) return r;
      }
    }
    case Formula::WideClosed: {
      const double h = v01(g) * kWiden;
      return c * h + a * (1.0 - h);
    }
    case Formula::WideHalfOpen: {
      const double m = v01(g);
      return c * m + a * (1.0 - m);
    }
    case Formula::WideToMax: {
      const double h = v01(g) * kWiden;
      return h * kMax + a * (1.0 - h);
    }
    case Formula::OpenClosed: {
      const double f = oc01(g);
      return a * (1.0 - f) + c * f;
    }
    case Formula::Open: {
      const double f = o01(g);
      return a * (1.0 - f) + c * f;
    }
    case Formula::OpenToMax: {
      const double u = oc01(g);
      return a * (1.0 - u) + u * kMax;
    }
    case Formula::WideFromMin: {
      const double h = v01(g) * kWiden;
      return c * h + (1.0 - h) * -kMax;
    }
    case Formula::WideFromMinOpen: {
      const double l = v01(g);
      return c * l + (1.0 - l) * -kMax;
    }
    case Formula::Unit: return u01(g);
  }
  raise(ErrorKind::ValueError, failure_);
}

// Whole numbers are truncated toward zero as unsigned values; a range that lies entirely
// below zero is rounded down instead, so that its values stay inside it ((-5, -1) gives -5
// to -2 as (1, 5) gives 1 to 4) rather than all becoming 0.
double ValueSampler::whole(double r) const {
  if (r < 0.0 && floor_negative_) return std::max(std::floor(r), -0x1p63);
  return static_cast<double>(saturating_u64_from_f64(r));
}

}  // namespace

double sample_scalar_in_range(const PyValueRange& range, Xoshiro256& g, bool integer) {
  return ValueSampler(range, integer).draw(g);
}

namespace {

struct SizeBounds {
  std::uint64_t lo;
  std::uint64_t hi;
};

// The lowest and highest size a range admits; none when it admits none.
std::optional<SizeBounds> size_bounds(const PySizeRange& range) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  const Bound<std::uint64_t>& s = range.start;
  const Bound<std::uint64_t>& e = range.end;
  if (s.kind == BoundKind::Excluded && s.value == kTop) return std::nullopt;
  if (e.kind == BoundKind::Excluded && e.value == 0) return std::nullopt;
  const std::uint64_t lo = s.kind == BoundKind::Included ? s.value : s.kind == BoundKind::Excluded ? s.value + 1 : 0;
  const std::uint64_t hi = e.kind == BoundKind::Included ? e.value : e.kind == BoundKind::Excluded ? e.value - 1 : kTop;
  if (lo > hi) return std::nullopt;
  return SizeBounds{lo, hi};
}

}  // namespace

std::uint64_t sample_size_in_bounds(const PySizeRange& range, Xoshiro256& g) {
  const std::optional<SizeBounds> bounds = size_bounds(range);
  if (!bounds) empty_range();
  const auto [lo, hi] = *bounds;
  const std::uint64_t n = hi - lo + 1;
  if (n == 0) return g.next_u64();
  const std::uint64_t zone = (n << std::countl_zero(n)) - 1;
  for (;;) {
    const unsigned __int128 p = static_cast<unsigned __int128>(g.next_u64()) * n;
    if (static_cast<std::uint64_t>(p) <= zone) return lo + static_cast<std::uint64_t>(p >> 64);
  }
}

// ---------------------------------------------------------------------------------------------
// Placeholder values.

namespace {

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::string placeholder_prefix(std::string_view name) {
  std::string m = "Placeholder ";
  append_debug_quoted(m, name);
  return m + ": random data";
}

// A jagged array is drawn list by list, and its size is known only when it is complete. What
// it needs at least is known before: every list holds at least the lowest length of its
// level. That many entries (lists and numbers, all of one node size) are committed before
// anything is drawn, and each drawn length adds what its extra children need at least, so
// that a tree that memory could never hold is refused before it is filled.
struct JaggedGenerator {
  Xoshiro256& rng;
  std::span<const Dimension> dims;
  const InstanceDataHint& hint;
  const ValueSampler& values;
  std::string_view name;
  // least_below[d]: the fewest entries that one child of a list at level d brings with it
  // (itself and everything under it).
  std::vector<std::uint64_t> least_below;
  std::vector<std::uint64_t> least_length;
  std::uint64_t committed = 0;
  // Read once: the entries drawn count themselves in `committed`.
  std::uint64_t most = memory_capacity() / sizeof(JaggedArrayTree);

  JaggedGenerator(Xoshiro256& rng, std::span<const Dimension> dims, const InstanceDataHint& hint,
                  const ValueSampler& values, std::string_view name)
      : rng(rng), dims(dims), hint(hint), values(values), name(name), least_below(dims.size()), least_length(dims.size()) {
    // An empty size range admits nothing; its draw fails before any length matters.
    const std::optional<SizeBounds> drawn = size_bounds(hint.size);
    std::uint64_t below = 1;  // a number
    for (std::size_t d = dims.size(); d-- > 0;) {
      least_length[d] = dims[d] ? *dims[d] : drawn ? drawn->lo : 0;
      least_below[d] = below;
      below = saturating_add(1, saturating_mul(least_length[d], below));
    }
    commit(saturating_mul(least_length[0], least_below[0]));
  }

  void commit(std::uint64_t entries) {
    committed = saturating_add(committed, entries);
    if (committed > most) too_large();
  }

  [[noreturn]] void too_large() const {
    raise_too_large(placeholder_prefix(name) + " needs at least " + std::to_string(committed) + " entries");
  }

  JaggedArrayTree level(std::size_t depth) {
    check_stack();
    const std::uint64_t len = dims[depth] ? *dims[depth] : sample_size_in_bounds(hint.size, rng);
    if (len > least_length[depth]) commit(saturating_mul(len - least_length[depth], least_below[depth]));
    std::vector<JaggedArrayTree> children;
    try {
      children.reserve(static_cast<std::size_t>(len));
    } catch (const std::bad_alloc&) {
      too_large();
    }
    const bool innermost = depth + 1 == dims.size();
    for (std::uint64_t k = 0; k < len; ++k) {
      if (innermost) {
        children.push_back(JaggedArrayTree::make_leaf(values.draw(rng)));
      } else {
        children.push_back(level(depth + 1));
      }
    }
    return JaggedArrayTree::make_node(std::move(children));
  }
};

}  // namespace

InstanceDataValue random_placeholder_value(Xoshiro256& rng, bool integer, std::span<const Dimension> dims, bool jagged,
                                           const InstanceDataHint& hint, std::string_view name) {
  if (dims.empty()) return InstanceDataValue(sample_scalar_in_range(hint.value, rng, integer));
  if (jagged) {
    const ValueSampler values(hint.value, integer);
    JaggedGenerator gen(rng, dims, hint, values, name);
    return InstanceDataValue(JaggedArray::from_tree(gen.level(0)));
  }
  std::vector<Index> shape;
  shape.reserve(dims.size());
  for (const Dimension& d : dims) shape.push_back(d ? *d : sample_size_in_bounds(hint.size, rng));
  const std::uint64_t count = dense_element_count(placeholder_prefix(name), shape, sizeof(double));
  std::vector<double> data;
  data.reserve(static_cast<std::size_t>(count));
  const ValueSampler values(hint.value, integer);
  for (std::uint64_t k = 0; k < count; ++k) data.push_back(values.draw(rng));
  return InstanceDataValue(DenseArray::make(std::move(shape), std::move(data)));
}

}  // namespace orv
