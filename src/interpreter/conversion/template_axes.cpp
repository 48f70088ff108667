/*
 * Describes subscript expressions as integer affine functions of a template's axes, and checks
 * from each axis's least and greatest values whether such a subscript stays in range for every
 * use. usable() screens the axes first. affine() then reduces a node tree, through axis_of(), into
 * one coefficient per axis plus a constant. stays_within() takes those coefficients and bounds the
 * subscript over the whole box of axis values.
 */
#include "interpreter/conversion/template_axes.hpp"

#include <algorithm>
#include <cmath>

namespace orv {

namespace {

using Op = Evaluator::Op;

// Subscripts are computed in integers: every value met while the evaluator computes them in
// doubles stays below this, where doubles are exact.
constexpr double kExact = 4503599627370496.0;  // 2^52

}  // namespace

bool TemplateAxes::usable() const {
  if (slots.empty() || slots.size() > kMost) return false;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    // A NaN or infinite end fails the negated comparison, and a fractional end fails the trunc
    // test.
    for (double v : {lo[k], hi[k]})
      if (!(std::fabs(v) <= kMostValue) || std::trunc(v) != v) return false;
    // Pairwise comparison with the earlier axes: the same slot may not be two axes.
    for (std::size_t m = 0; m < k; ++m)
      if (slots[m] == slots[k]) return false;
  }
  return true;
}

std::size_t TemplateAxes::axis_of(Evaluator::SlotId slot) const {
  for (std::size_t k = 0; k < slots.size(); ++k)
    if (slots[k] == slot) return k;
  return slots.size();
}

bool TemplateAxes::stays_within(std::int64_t constant, const std::int64_t* coef, Index length) const {
  // Magnitudes stay below 2^56: no overflow here.
  std::int64_t least = constant, most = constant;
  for (std::size_t k = 0; k < count(); ++k) {
    const auto low = static_cast<std::int64_t>(lo[k]), high = static_cast<std::int64_t>(hi[k]);
    // Each term takes the axis end that makes it least for `least` and greatest for `most`. For
    // constant 1, coef -1, axis 0..4 and length 5, least is 1 - 4 = -3, so the result is false.
    least += coef[k] * (coef[k] > 0 ? low : high);
    most += coef[k] * (coef[k] > 0 ? high : low);
  }
  return least >= 0 && static_cast<Index>(most) < length;
}

bool TemplateAxes::affine(const Evaluator& ev, Evaluator::NodeId id, int depth, std::int64_t* out,
                          double& magnitude) const {
  if (depth > kMostDepth) return false;
  const Evaluator::Node& n = ev.node(id);
  const std::size_t axes = count();
  // Every entry is zeroed so that the Add and Mul cases below can add or scale all count() + 1
  // entries uniformly.
  for (std::size_t k = 0; k <= axes; ++k) out[k] = 0;  // out[axes] is the constant
  switch (n.op) {
    case Op::Constant: {
      const double v = n.value;
      // A constant must be an integer no larger than 2^31 in magnitude; anything else makes the
      // node non-affine.
      if (!(std::fabs(v) <= 2147483648.0) || std::trunc(v) != v) return false;
      out[axes] = static_cast<std::int64_t>(v);
      magnitude = std::fabs(v);
      return true;
    }
    case Op::Element: {
      if (const std::size_t k = axis_of(n.slot); k < axes) {
        out[k] = 1;
        // The magnitude is at least 1, so a product through an axis whose range is 0..0 is still
        // bounded by its other factors.
        magnitude = std::max({std::fabs(lo[k]), std::fabs(hi[k]), 1.0});
        return true;
      }
      // An element bound outside the template keeps its value while the template is used.
      const double* x = ev.bound_scalar(n.slot);
      if (x == nullptr || !(std::fabs(*x) <= 2147483648.0) || std::trunc(*x) != *x) return false;
      out[axes] = static_cast<std::int64_t>(*x);
      magnitude = std::fabs(*x);
      return true;
    }
    case Op::Add:
    case Op::Mul: {
      const bool add = n.op == Op::Add;
      magnitude = add ? 0.0 : 1.0;
      bool moving = false;  // a product: its one factor that is not a constant
      // A product starts as the constant 1 with no axis terms. For 2 * (i + 3), the constant 2
      // scales it to [0, 2]. The moving factor [1, 3] is then scaled by that constant 2, giving
      // [2, 6], which is 2i + 6.
      if (!add) out[axes] = 1;
      for (std::uint32_t j = 0; j < n.count; ++j) {
        std::int64_t child[kMost + 1];
        double m = 0.0;
        if (!affine(ev, ev.child_id(n.first + j), depth + 1, child, m)) return false;
        magnitude = add ? magnitude + m : magnitude * m;
        // Bounding each partial sum or product keeps every value the evaluator computes in doubles
        // below 2^52, where they are exact.
        if (!(magnitude < kExact)) return false;
        if (add) {
          for (std::size_t k = 0; k <= axes; ++k) out[k] += child[k];
          continue;
        }
        bool child_moves = false;
        for (std::size_t k = 0; k < axes; ++k) child_moves = child_moves || child[k] != 0;
        // Two factors that both depend on the axes would make the product non-affine, so the node
        // is refused.
        if (child_moves && moving) return false;
        if (child_moves) {
          const std::int64_t c = out[axes];
          for (std::size_t k = 0; k <= axes; ++k) out[k] = child[k] * c;
          moving = true;
        } else {
          for (std::size_t k = 0; k <= axes; ++k) out[k] *= child[axes];
        }
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace orv
