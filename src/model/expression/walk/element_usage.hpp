#pragma once
// Which elements an expression binds as the index of a sum or product, and which it leaves
// free. Both sets keep the order in which their elements were first met.
#include <tsl/ordered_set.h>

#include "model/expression/structural.hpp"
#include "model/expression/tree.hpp"

namespace orv {

using ElementSet = tsl::ordered_set<Element, ElementHash, ElementEq>;

struct ElementUsage {
  ElementSet bound;
  ElementSet free;
  // Set at a reduction just before its index is classified; the index clears it.
  bool index = false;
};

void collect_element_usage(ElementUsage& usage, const Expression& e);
void collect_condition_element_usage(ElementUsage& usage, const ConditionalExpr& c);
void collect_subscript_element_usage(ElementUsage& usage, const Subscript& s);
// Classifies `e` and the parent elements of its set, then walks the end of the chain.
void visit_element_usage(ElementUsage& usage, const Element& e);

ElementUsage expression_element_usage(const Expression& e);
ElementUsage condition_element_usage(const ConditionalExpr& c);

}  // namespace orv
