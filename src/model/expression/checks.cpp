/*
 * Answers whether an expression holds a decision variable and caches the answer in the node. Also
 * holds the checks and scalar conversions that reject operands with dimensions or with decision
 * variables, using modeling_error. ContainsDecisionVar looks at one node and recurses through the
 * public entry points, so each sub-expression caches its own answer. It further maps each node
 * kind to its own LaTeX text and each variable kind to the word used in messages.
 */
#include "model/expression/checks.hpp"

#include "error/error.hpp"
#include "model/expression/walk/walk.hpp"
#include "model/expression/display.hpp"

namespace orv {

namespace {

// The parts are asked through the public entries, which remember the answer of an expression.
bool holds(const Expression& e) { return expression_contains_decision_var(e); }
// Conditions have no cache of their own and are walked again on each call, though the expressions
// inside them hit their caches.
bool holds(const ConditionalExpr& c) { return condition_contains_decision_var(c); }

// Whether a node holds a decision variable.
struct ContainsDecisionVar {
  bool operator()(const DecisionVar&) const { return true; }
  // Subscripts never hold one; only what is subscripted may be one.
  bool operator()(const Subscript& s) const { return s.variable.kind() == SubscriptedVariable::Kind::Variable; }
  // A node with a left and a right side holds one if either side does.
  template <walk::TwoSided R>
  bool operator()(const R& r) const {
    return holds(r.left) || holds(r.right);
  }
  // Stops at the first term that holds one.
  template <walk::WithTerms R>
  bool operator()(const R& r) const {
    for (const auto& t : r.terms)
      if (holds(t)) return true;
    return false;
  }
  // A reduction's condition never holds one.
  bool operator()(const ReductionOp& r) const { return holds(r.operand); }
  // Literals, placeholders, elements, array lengths, and unary nodes, whose operand never holds one.
  template <class R>
  bool operator()(const R&) const {
    return false;
  }
};

}  // namespace

// has_decision_var is negative until the first call, then 1 or 0. It is filled in through a const
// reference. Asking twice about x + 1 walks x only on the first call.
bool expression_contains_decision_var(const Expression& e) {
  std::int8_t& cached = e.node().has_decision_var;
  if (cached < 0) cached = walk::visit(e, ContainsDecisionVar{}) ? 1 : 0;
  return cached == 1;
}

bool condition_contains_decision_var(const ConditionalExpr& c) { return walk::visit(c, ContainsDecisionVar{}); }

// Decision variables are rejected first, so a shaped decision variable reports that error and not
// the scalar one. Only the four listed kinds can have dimensions; any other node, such as a sum,
// counts as scalar.
Expression check_dimension_expression(Expression e) {
  if (expression_contains_decision_var(e)) modeling_error("DecisionVar is not allowed in dimension");
  bool scalar = true;
  switch (e.kind()) {
    case ExprKind::Placeholder: scalar = e.placeholder().ndim == 0; break;
    case ExprKind::Element: scalar = e.element().ndim == 0; break;
    case ExprKind::Subscript: scalar = e.subscript().ndim == 0; break;
    case ExprKind::DecisionVar: scalar = e.decision_var().shape.empty(); break;
    default: break;
  }
  if (!scalar) modeling_error("Only scalar value is allowed in dimension");
  return e;
}

Expression placeholder_as_expression(Placeholder p) {
  if (p.ndim != 0)
    modeling_error("the dimensionality of the Placeholder { name: " + p.name + " } must be zero, but is actually " +
                   std::to_string(p.ndim));
  return Expression(std::move(p));
}

Expression element_as_expression(Element e) {
  if (e.ndim != 0)
    modeling_error("the dimensionality of the Element { name: " + e.name + " } must be zero, but is actually " +
                   std::to_string(e.ndim));
  return Expression(std::move(e));
}

// The number reported is the length of the shape: shape (3, 4) reports 2.
Expression decision_var_as_expression(DecisionVar d) {
  if (!d.shape.empty())
    modeling_error(std::string("the dimensionality of the ") + decision_var_kind_word(d.kind) +
                   "Var { name: " + d.name + " } must be zero, but is actually " + std::to_string(d.shape.size()));
  return Expression(std::move(d));
}

Expression subscript_as_expression(Subscript s) {
  if (s.ndim != 0)
    modeling_error("the dimensionality of the subscripted variable `" + subscript_display(s) +
                   "` must be zero, but actually " + std::to_string(s.ndim));
  return Expression(std::move(s));
}

// Returns a reference, so a static empty value serves the kinds that have no LaTeX field.
const OptString& expression_custom_latex(const Expression& e) {
  static const OptString none;
  switch (e.kind()) {
    case ExprKind::NumberLit:
    case ExprKind::Subscript: return none;
    case ExprKind::Placeholder: return e.placeholder().latex;
    case ExprKind::Element: return e.element().latex;
    case ExprKind::DecisionVar: return e.decision_var().latex;
    case ExprKind::ArrayLength: return e.array_length().latex;
    case ExprKind::UnaryOp: return e.unary().latex;
    case ExprKind::BinaryOp: return e.binary().latex;
    case ExprKind::CommutativeOp: return e.commutative().latex;
    case ExprKind::ReductionOp: return e.reduction().latex;
  }
  return none;
}

// Rejecting decision variables here is why the containment check never looks inside unary nodes.
UnaryOp unary_op_new(UnaryOpKind kind, Expression operand) {
  if (expression_contains_decision_var(operand))
    modeling_error("the operand of the unary op contains a decision variable");
  return UnaryOp{kind, std::move(operand), std::nullopt};
}

ArrayLength array_length_new(ArrayOperand array, std::uint64_t axis, OptString latex, OptString description) {
  // axis is unsigned, so this one comparison covers every bad value: axis 2 of a 2-dimensional
  // array fails.
  if (axis >= array.ndim())
    modeling_error("axis " + std::to_string(axis) + " is out of bounds for the axis of the array " +
                   array_operand_display(array));
  return ArrayLength{std::move(array), axis, std::move(latex), std::move(description)};
}

const char* decision_var_kind_word(DecisionVarKind kind) {
  switch (kind) {
    case DecisionVarKind::Binary: return "Binary";
    case DecisionVarKind::Integer: return "Integer";
    case DecisionVarKind::Continuous: return "Continuous";
    case DecisionVarKind::SemiInteger: return "SemiInteger";
    case DecisionVarKind::SemiContinuous: return "SemiContinuous";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace orv
