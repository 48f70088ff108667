/*
 * Validates and builds a Range. When both ends are numeric literals, start must be below end.
 * Neither end may contain a decision variable.
 */
#include "model/expression/operand/element/range.hpp"

#include "error/error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/display.hpp"

namespace orv {

Range range_new(Expression start, Expression end) {
  if (start.is_number() && end.is_number()) {
    const NumericValue& s = start.number();
    const NumericValue& e = end.number();
    bool larger;
    bool equal;
    // Two integers are compared as integers, so large values are not rounded through double; any
    // other pair is compared as doubles.
    if (s.is_integer() && e.is_integer()) {
      larger = s.i > e.i;
      equal = s.i == e.i;
    } else {
      // NaN compares neither way and is let through.
      larger = s.as_double() > e.as_double();
      equal = s.as_double() == e.as_double();
    }
    // E.g. start 5, end 3 gives the "larger" error; start 2, end 2.0 compare equal as doubles and
    // give the "equal" error.
    if (larger)
      raise(ErrorKind::ValueError, "`Range.start` (= " + number_text(s) + ") is larger than `Range.end` (= " +
                                       number_text(e) + ")");
    if (equal)
      raise(ErrorKind::ValueError, "`Range.start` (= " + number_text(s) + ") is equal to `Range.end` (= " +
                                       number_text(e) + ")");
  }
  // Non-literal ends skip the ordering check and face only these decision-variable tests.
  if (expression_contains_decision_var(start)) modeling_error("the lower bound contains a decision variable");
  if (expression_contains_decision_var(end)) modeling_error("the upper bound contains a decision variable");
  return Range{std::move(start), std::move(end)};
}

}  // namespace orv
