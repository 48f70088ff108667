#pragma once
// Folder `replace/`: models rebuilt with nodes replaced. The core uses error/ and model/.
//
// Replacement: the walks that offer every node to a replacer and rebuild what it leaves
// unchanged, through the constructors of each kind. What the replacer gives for a node comes
// from a subclass (replace_py.cpp: the user's callable); every result is checked, never trusted.
#include <optional>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/tree.hpp"
#include "model/expression/walk/rebuild.hpp"
#include "model/forall.hpp"
#include "model/problem.hpp"
#include "replace/unchanged.hpp"

namespace orv {

// As the parts of a rebuilt node it gives the replaced parts: expressions and conditions walked
// again, and the replacer's result for an index, a subscripted variable or an array, which must
// be of the class that the position takes.
class Replacer : public walk::Parts {
 public:
  // The replacement walk: the node offered first, rebuilt from its replaced parts when it comes
  // back unchanged (or not as an expression at all).
  Expression expression(const Expression& node) final;
  ConditionalExpr condition(const ConditionalExpr& node) final;
  Element index(const Element& e) final;
  SubscriptedVariable variable(const SubscriptedVariable& v) final;
  // A subscript is offered whole: its parts are not walked.
  ArrayOperand array(const ArrayOperand& a) final;

 protected:
  ~Replacer() = default;

  // What the replacer gives for a leaf (a literal, placeholder, element or decision variable):
  // whatever comes back is used, and must be an expression.
  virtual Expression offer_leaf(const Expression& node) = 0;
  // What it gives for a node with parts; none when that only means "keep the node and rebuild
  // it" (the replacer failed, or gave nothing of the node's sort).
  virtual std::optional<Expression> offer(const Expression& node) = 0;
  virtual std::optional<ConditionalExpr> offer(const ConditionalExpr& node) = 0;
  // What it gives for a record at a position that takes one class only, read as that class.
  virtual Placeholder offer_placeholder(const Placeholder& p) = 0;
  virtual Element offer_element(const Element& e) = 0;
  virtual DecisionVar offer_decision_var(const DecisionVar& d) = 0;
  virtual Subscript offer_subscript(const Subscript& s) = 0;

 private:
  UnchangedTest unchanged_;
};

// The replacement walks of an expression and of a condition.
inline Expression replace_walk(Replacer& r, const Expression& node) { return r.expression(node); }
inline ConditionalExpr replace_condition(Replacer& r, const ConditionalExpr& c) { return r.condition(c); }
ConditionalIndex replace_forall_entry(Replacer& r, const ConditionalIndex& entry);
Constraint replace_constraint(Replacer& r, const Constraint& constraint);
CustomPenaltyTerm replace_penalty_term(Replacer& r, const CustomPenaltyTerm& term);
// The objective is not checked; constraints and penalty terms go through their constructors.
Problem replace_problem(Replacer& r, const Problem& problem);

}  // namespace orv
