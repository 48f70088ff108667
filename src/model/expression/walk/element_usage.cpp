/*
 * Sorts the elements met into reduction indices (bound) and other uses (free), walking each
 * element's set too; an index is met before its reduction's condition and operand, so only uses
 * met before their binding count as free.
 */
#include "model/expression/walk/element_usage.hpp"

#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

struct UsageSteps : walk::OnceSteps<UsageSteps> {
  ElementUsage& u;
  explicit UsageSteps(ElementUsage& usage) : u(usage) {}

  void element(const Element& e) {
    // Cleared before the element's set is walked, so elements inside that set count as ordinary
    // uses.
    if (u.index) {
      u.bound.insert(e);
      u.index = false;
    } else if (u.bound.find(e) == u.bound.end()) {
      u.free.insert(e);
    }
    walk::parts(*this, e);
  }
  void reduction_index(const Element& e) {
    u.index = true;
    element(e);
  }
};

}  // namespace

void collect_element_usage(ElementUsage& usage, const Expression& e) {
  // A fresh walker per call: shared definition parts are skipped only within this call, while
  // `usage` accumulates across calls.
  UsageSteps v(usage);
  walk::canonical(v, e);
}

void collect_condition_element_usage(ElementUsage& usage, const ConditionalExpr& c) {
  UsageSteps v(usage);
  walk::canonical(v, c);
}

void collect_subscript_element_usage(ElementUsage& usage, const Subscript& s) {
  UsageSteps v(usage);
  walk::canonical(v, s);
}

void visit_element_usage(ElementUsage& usage, const Element& e) {
  UsageSteps v(usage);
  v.element(e);
}

ElementUsage expression_element_usage(const Expression& e) {
  ElementUsage u;
  collect_element_usage(u, e);
  return u;
}

ElementUsage condition_element_usage(const ConditionalExpr& c) {
  ElementUsage u;
  collect_condition_element_usage(u, c);
  return u;
}

}  // namespace orv
