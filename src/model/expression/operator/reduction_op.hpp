#pragma once
// Sums and products: the two constructors of the reduction record. Every sum or product in
// the system is built here.
#include <optional>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

// One index of a reduction: an element, optionally restricted by a condition. The element is
// boxed so that building a long chain frees each item as its node takes the element over.
struct IndexItem {
  Rc<Element> element;
  std::optional<ConditionalExpr> condition;
};

// The indices of a chain of reductions, the first one outermost.
using Index = std::vector<IndexItem>;

// One node without LaTeX. ModelingError when the condition holds a decision variable.
ReductionOp reduction_op_new(ReductionOpKind kind, Element index, std::optional<ConditionalExpr> condition,
                             Expression operand);

// One node per index item around the operand, the first item outermost; the outermost node
// is returned. ModelingError for an empty index or a condition with a decision variable.
ReductionOp reduction_op_from_index(ReductionOpKind kind, Index index, Expression operand);

}  // namespace orv
