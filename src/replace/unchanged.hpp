#pragma once
// Whether a replacer's result is the node it was given, by structural equality (LaTeX texts
// and descriptions ignored, a subscript's LaTeX excepted; NaN literals never equal).
//
// A result that the replacer handed back unchanged shares its children with the node, so the
// comparison stops at shared children (expressions and conditions alike) and asks only whether
// they equal themselves, which is remembered per node: offering every node of a deep tree
// costs linear time, not quadratic.
#include <unordered_map>

#include "model/expression/tree.hpp"

namespace orv {

class UnchangedTest {
 public:
  bool operator()(const Expression& result, const Expression& node);
  bool operator()(const ConditionalExpr& result, const ConditionalExpr& node);

 private:
  bool child_eq(const Expression& a, const Expression& b);
  bool child_eq(const ConditionalExpr& a, const ConditionalExpr& b);
  // Structural equality of a node with itself: false only where a NaN literal is compared.
  bool self_eq(const Expression& e);
  bool self_eq(const ConditionalExpr& c);
  struct RecordsEq;
  std::unordered_map<const ExprNode*, bool> self_eq_;
  std::unordered_map<const CondNode*, bool> cond_self_eq_;
};

}  // namespace orv
