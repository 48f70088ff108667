/*
 * Builds sum and product nodes. reduction_op_new makes one node after refusing a condition that
 * contains a decision variable, and reduction_op_from_index folds a list of index items into a
 * nested chain of such nodes around one operand.
 */
#include "model/expression/operator/reduction_op.hpp"

#include "error/error.hpp"
#include "model/expression/checks.hpp"

namespace orv {

ReductionOp reduction_op_new(ReductionOpKind kind, Element index, std::optional<ConditionalExpr> condition,
                             Expression operand) {
  if (condition && condition_contains_decision_var(*condition))
    modeling_error("the condition expression contains a decision variable");
  // The second field, the LaTeX override, starts empty.
  return ReductionOp{std::move(index), std::nullopt, std::move(condition), std::move(operand), kind};
}

ReductionOp reduction_op_from_index(ReductionOpKind kind, Index index, Expression operand) {
  // Without an item there would be no reduction node to return.
  if (index.empty())
    modeling_error(kind == ReductionOpKind::Sum ? "the index of a sum must hold at least one element"
                                                : "the index of a product must hold at least one element");
  // Built inside out, so the chain never recurses however many items there are.
  Expression current = std::move(operand);
  // For items [i, j, k] and operand a, k gives op(k, a) and j gives op(j, op(k, a)); then i wraps
  // the result as the outermost node.
  while (index.size() > 1) {
    IndexItem item = std::move(index.back());
    index.pop_back();
    current = Expression(reduction_op_new(kind, std::move(item.element).take(), std::move(item.condition),
                                          std::move(current)));
  }
  IndexItem& first = index.front();
  return reduction_op_new(kind, std::move(first.element).take(), std::move(first.condition), std::move(current));
}

}  // namespace orv
