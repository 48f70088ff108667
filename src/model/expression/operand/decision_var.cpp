/*
 * Builds DecisionVar records for the five variable kinds and implements their bound, division and
 * subscripting rules. The validating builders go through validated_var_new, which unwraps the
 * optional shape and compares each bound's number of dimensions, taken from
 * decision_var_bound_ndim, with the shape's length before assembling the record. The decoder
 * builders and the binary builders do no such check. Division and subscripting each work on a copy
 * of the variable, turned into an expression or a subscripted variable, and report a refusal with
 * ModelingError naming the variable's kind and name.
 */
#include "model/expression/operand/decision_var.hpp"

#include <utility>

#include "error/error.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/display.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

// An expression bound always counts as 0 dimensions in decision_var_bound_ndim.
DecisionVarBound expression_bound(Expression e) { return DecisionVarBound{std::move(e)}; }

// The message pieces that name the kind of variable in the bound-dimension errors.
struct BoundWords {
  // Text placed between the bound's ndim and the variable's ndim in the lower-bound message.
  const char* lower;
  // The same, for the upper-bound message.
  const char* upper;
};

DecisionVar validated_var_new(DecisionVarKind kind, BoundWords words, std::string name, OptShape shape,
                              DecisionVarBound lower_bound, DecisionVarBound upper_bound, OptString latex,
                              OptString description) {
  // A missing shape means a scalar: n is 0, and then only 0-dimensional bounds pass.
  std::vector<Expression> s = shape ? std::move(*shape) : std::vector<Expression>{};
  const std::uint64_t n = s.size();
  const std::uint64_t lb = decision_var_bound_ndim(lower_bound);
  // A bound passes with 0 dimensions or exactly n. For example, shape [3, 4] gives n = 2: a
  // placeholder bound with ndim 1 gives lb = 1 and raises, while one with ndim 2, or an
  // expression, passes.
  if (lb != n && lb != 0)
    modeling_error("the number of dimensions of a lower bound (= " + std::to_string(lb) + words.lower +
                   std::to_string(n) + ")");
  // The upper bound is reached only after the lower one passes, so with both wrong only the
  // lower-bound message is raised.
  const std::uint64_t ub = decision_var_bound_ndim(upper_bound);
  if (ub != n && ub != 0)
    modeling_error("the number of dimensions of a upper bound (= " + std::to_string(ub) + words.upper +
                   std::to_string(n) + ")");
  // The record's field order puts description before latex, which is the reverse of the parameter
  // order.
  return DecisionVar{std::move(name),        std::move(s),           std::move(description),
                     std::move(latex),       std::move(lower_bound), std::move(upper_bound),
                     kind};
}

// No dimension check, and description and latex are left empty; the bounds and shape go in exactly
// as given.
DecisionVar unchecked_var_new(DecisionVarKind kind, std::string_view name, std::vector<Expression> shape,
                              DecisionVarBound lower_bound, DecisionVarBound upper_bound) {
  return DecisionVar{std::string(name),      std::move(shape),       std::nullopt,
                     std::nullopt,           std::move(lower_bound), std::move(upper_bound),
                     kind};
}

// Kind word, "Var named " and the name in double quotes, used in both division messages.
std::string quoted_kind_and_name(const DecisionVar& var) {
  return std::string(decision_var_kind_word(var.kind)) + "Var named \"" + var.name + "\"";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Builders.

DecisionVar integer_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                            DecisionVarBound upper_bound, OptString latex, OptString description) {
  // The full message reads, for bound ndim 1 and shape length 2: "the number of dimensions of a
  // lower bound (= 1) must be equal to zero or the number of an integer variable (= 2)".
  static constexpr BoundWords words{") must be equal to zero or the number of an integer variable (= ",
                                    ") must be equal to zero or the number of an integer variable (= "};
  return validated_var_new(DecisionVarKind::Integer, words, std::move(name), std::move(shape), std::move(lower_bound),
                           std::move(upper_bound), std::move(latex), std::move(description));
}

DecisionVar continuous_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                               DecisionVarBound upper_bound, OptString latex, OptString description) {
  static constexpr BoundWords words{") must be equal to zero or the number of a continuous variable (= ",
                                    ") must be equal to zero or the number of a continuous variable (= "};
  return validated_var_new(DecisionVarKind::Continuous, words, std::move(name), std::move(shape),
                           std::move(lower_bound), std::move(upper_bound), std::move(latex), std::move(description));
}

DecisionVar semi_integer_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                                 DecisionVarBound upper_bound, OptString latex, OptString description) {
  static constexpr BoundWords words{") must be equal to zero or the number of a semi-integer variable (= ",
                                    ") must be equal to zero or the number of a semi-integer integer variable (= "};
  return validated_var_new(DecisionVarKind::SemiInteger, words, std::move(name), std::move(shape),
                           std::move(lower_bound), std::move(upper_bound), std::move(latex), std::move(description));
}

DecisionVar semi_continuous_var_new(std::string name, OptShape shape, DecisionVarBound lower_bound,
                                    DecisionVarBound upper_bound, OptString latex, OptString description) {
  static constexpr BoundWords words{") must be equal to zero or the number of a semi-continuous variable (= ",
                                    ") must be equal to zero or the number of a semi-continuous variable (= "};
  return validated_var_new(DecisionVarKind::SemiContinuous, words, std::move(name), std::move(shape),
                           std::move(lower_bound), std::move(upper_bound), std::move(latex), std::move(description));
}

// The shape is taken unchecked; the bounds are 0-dimensional literals, so they would pass the
// dimension check for any shape.
DecisionVar decision_var_new_binary(std::string name, std::vector<Expression> shape) {
  return DecisionVar{std::move(name),
                     std::move(shape),
                     std::nullopt,
                     std::nullopt,
                     expression_bound(Expression::integer(0)),
                     expression_bound(Expression::integer(1)),
                     DecisionVarKind::Binary};
}

DecisionVar binary_var_new(std::string name, OptShape shape, OptString latex, OptString description) {
  // decision_var_new_binary takes no latex or description, so they are set on the record
  // afterwards.
  DecisionVar d = decision_var_new_binary(std::move(name), shape ? std::move(*shape) : std::vector<Expression>{});
  d.latex = std::move(latex);
  d.description = std::move(description);
  return d;
}

DecisionVar decision_var_new_binary_from_str(std::string_view name, std::vector<Expression> shape) {
  return decision_var_new_binary(std::string(name), std::move(shape));
}

DecisionVar decision_var_new_integer_from_str(std::string_view name, std::vector<Expression> shape,
                                              DecisionVarBound lower_bound, DecisionVarBound upper_bound) {
  return unchecked_var_new(DecisionVarKind::Integer, name, std::move(shape), std::move(lower_bound),
                           std::move(upper_bound));
}

DecisionVar decision_var_new_continuous_from_str(std::string_view name, std::vector<Expression> shape,
                                                 DecisionVarBound lower_bound, DecisionVarBound upper_bound) {
  return unchecked_var_new(DecisionVarKind::Continuous, name, std::move(shape), std::move(lower_bound),
                           std::move(upper_bound));
}

DecisionVar decision_var_new_semi_integer_from_str(std::string_view name, std::vector<Expression> shape,
                                                   DecisionVarBound lower_bound, DecisionVarBound upper_bound) {
  return unchecked_var_new(DecisionVarKind::SemiInteger, name, std::move(shape), std::move(lower_bound),
                           std::move(upper_bound));
}

DecisionVar decision_var_new_semi_continuous_from_str(std::string_view name, std::vector<Expression> shape,
                                                      DecisionVarBound lower_bound, DecisionVarBound upper_bound) {
  return unchecked_var_new(DecisionVarKind::SemiContinuous, name, std::move(shape), std::move(lower_bound),
                           std::move(upper_bound));
}

// ---------------------------------------------------------------------------------------------
// Bounds.

std::uint64_t decision_var_bound_ndim(const DecisionVarBound& b) {
  // An expression gives 0; any other alternative reports its own ndim member.
  return walk::visit(b, walk::overloaded{
                            [](const Expression&) { return std::uint64_t{0}; },
                            [](const auto& array) { return array.ndim; },
                        });
}

DecisionVarBound subscript_as_bound(Subscript s) {
  // A subscript with every dimension fixed has ndim 0 and is refused, so an array bound from a
  // subscript has at least one dimension.
  if (s.ndim == 0) modeling_error("the subscripted variable is a scalar");
  // Any variable under the subscript other than a placeholder is refused.
  if (s.variable.kind() != SubscriptedVariable::Kind::Placeholder)
    modeling_error("only a subscripted placeholder can be used as the bound of a decision variable");
  return DecisionVarBound{std::move(s)};
}

// ---------------------------------------------------------------------------------------------
// Division.

Expression decision_var_truediv(const DecisionVar& var, Expression right) {
  // The variable is copied into the dividend, so the caller's record is not consumed; only the
  // divisor is checked for decision variables.
  Expression left = decision_var_as_expression(clone_decision_var(var));
  if (expression_contains_decision_var(right))
    modeling_error("Cannot divide a " + quoted_kind_and_name(var) +
                   " by a decision variable or an expression containing a decision variable (right = " +
                   expression_display(right) + ").");
  // Reached only when right contains no decision variable, so x / 2 or x / N passes while x / y
  // raises.
  return expression_div(std::move(left), std::move(right));
}

void decision_var_rtruediv(const DecisionVar& var, Expression left) {
  // Always raises, whatever the dividend.
  modeling_error("Cannot use a " + quoted_kind_and_name(var) + " as a divisor (dividend = " +
                 expression_display(left) + ").");
}

// ---------------------------------------------------------------------------------------------
// Subscripting of records.

Subscript subscript_decision_var_by_element(const DecisionVar& var, Element element) {
  // This path does not call check_subscripts; the single element is made into the subscript list
  // directly.
  std::vector<Expression> subscripts = single_element_subscripts(std::move(element));
  SubscriptedVariable v = decision_var_as_subscripted(clone_decision_var(var));
  return make_subscript(std::move(v), std::move(subscripts));
}

Subscript subscript_decision_var(const DecisionVar& var, std::vector<Expression> subscripts) {
  // The list is checked before the variable is copied, so a refused list raises without building
  // anything.
  subscripts = check_subscripts(std::move(subscripts));
  SubscriptedVariable v = decision_var_as_subscripted(clone_decision_var(var));
  return make_subscript(std::move(v), std::move(subscripts));
}

}  // namespace orv
