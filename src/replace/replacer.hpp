#pragma once
// Replacement through a user's callable: the walks that offer every node to the callable and
// rebuild what it leaves unchanged, through the constructors of each kind.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "binding/error.hpp"
#include "binding/ref.hpp"
#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/tree.hpp"
#include "model/expression/walk/rebuild.hpp"
#include "model/forall.hpp"
#include "model/problem.hpp"
#include "replace/unchanged.hpp"

namespace orv {

// The callable (borrowed for the call) and the state of one call. The callable gets one new
// object per node and may do anything, including raising or returning objects of any kind:
// every result is converted, never trusted, and no borrow is held while it runs.
//
// As the parts of a rebuilt node it gives the replaced parts: expressions and conditions walked
// again, and the callable's result for an index, a subscripted variable or an array, which must
// be of the class that the position takes.
class Replacer final : public walk::Parts {
 public:
  explicit Replacer(PyObject* fn) : fn_(fn) {}
  // The callable's result for `node`; its exception is thrown as it is.
  py::Ref call(const py::Ref& node) const;

  // The replacement walk: the node offered first, rebuilt from its replaced parts when it comes
  // back unchanged.
  Expression expression(const Expression& node) override;
  ConditionalExpr condition(const ConditionalExpr& node) override;
  Element index(const Element& e) override;
  SubscriptedVariable variable(const SubscriptedVariable& v) override;
  ArrayOperand array(const ArrayOperand& a) override;

  UnchangedTest unchanged;

 private:
  PyObject* fn_;
};

// Runs `f`; a failure that only means "keep the node and rebuild it" gives none. Running out
// of memory or stack and exceptions that are not errors (KeyboardInterrupt, SystemExit) are
// never taken for that and pass through.
template <class F>
auto attempt_replacement(F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::MemoryError || e.kind() == ErrorKind::RecursionError) throw;
  } catch (const py::PythonError& e) {
    if (e.matches(PyExc_MemoryError) || e.matches(PyExc_RecursionError) || !e.matches(PyExc_Exception)) throw;
  }
  return std::nullopt;
}

// The replacement walks of an expression and of a condition.
inline Expression replace_walk(Replacer& r, const Expression& node) { return r.expression(node); }
inline ConditionalExpr replace_condition(Replacer& r, const ConditionalExpr& c) { return r.condition(c); }
ConditionalIndex replace_forall_entry(Replacer& r, const ConditionalIndex& entry);
Constraint replace_constraint(Replacer& r, const Constraint& constraint);
CustomPenaltyTerm replace_penalty_term(Replacer& r, const CustomPenaltyTerm& term);
// The objective is not checked; constraints and penalty terms go through their constructors.
Problem replace_problem(Replacer& r, const Problem& problem);

}  // namespace orv
