#pragma once
// What the templates of conversion (linear_template, product_template) are compiled against:
// the elements whose values move from one use to the next (the forall elements of a
// constraint's instances over a grid, or a sum's index over a range), each bound in a slot and
// taking the integers of a range.
#include <cstddef>
#include <cstdint>
#include <span>

#include "interpreter/evaluation/evaluator.hpp"

namespace orv {

struct TemplateAxes {
  // The most axes a template has.
  static constexpr std::size_t kMost = 8;
  // The most any value of an axis may be.
  static constexpr double kMostValue = 1099511627776.0;  // 2^40
  // The deepest a template's expression is followed.
  static constexpr int kMostDepth = 48;

  std::span<const Evaluator::SlotId> slots;
  std::span<const double> lo, hi;  // the least and the greatest value of each axis

  std::size_t count() const { return slots.size(); }
  // Whether templates can be made over these axes: one to kMost of them, in distinct slots,
  // each over integers no larger than kMostValue in magnitude.
  bool usable() const;
  // The axis bound in `slot`, or count() when none is.
  std::size_t axis_of(Evaluator::SlotId slot) const;

  // Whether the subscript constant + the sum of coef[k] * value k stays within [0, length)
  // wherever the values lie between lo and hi (coefficients as affine gives them).
  bool stays_within(std::int64_t constant, const std::int64_t* coef, Index length) const;

  // Node `id` as an affine function of the axis values with integer coefficients: out[k] for
  // axis k and out[count()] the constant (out holds count() + 1 entries), and a bound of the
  // magnitude of every value met while the evaluator computes it in doubles (all exact below
  // 2^52). False when it is not such a function (or may be inexact). Elements bound outside
  // the axes keep their values while the template is used.
  bool affine(const Evaluator& ev, Evaluator::NodeId id, int depth, std::int64_t* out, double& magnitude) const;
};

}  // namespace orv
