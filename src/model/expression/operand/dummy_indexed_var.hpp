#pragma once
// The record of a decision variable indexed with slices, such as x[:, 0], and the reading of
// a decision variable's [] argument into items.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <variant>
#include <vector>

#include "binding/ref.hpp"
#include "model/expression/tree.hpp"

namespace orv {

struct DummyIndexedVar {
  DecisionVar var;
  // One per written item: the item's expression, or the dummy element at a slice's place.
  std::vector<Expression> subscripts;
  // The dummy elements made for the slices, in written order.
  std::vector<Element> dummies;
};

// One subscript as written in []: a slice object (exactly Python's slice type) or an expression.
struct Item {
  std::variant<py::Ref, Expression> v;
  bool is_slice() const { return v.index() == 0; }
  PyObject* slice() const { return std::get<0>(v).get(); }
  const Expression& expression() const { return std::get<1>(v); }
};

struct IndexItems {
  bool has_slice = false;
  std::vector<Item> items;
};

// A scalar expression, a slice, or a sequence of them (never a str); IndexError
// "Invalid index: <str(index)>" otherwise.
IndexItems extract_index_items(PyObject* index);
// Each slice becomes a dummy element over the range from its start (0 by default) to its stop
// (the axis length by default); a step is refused.
DummyIndexedVar dummy_indexed_var_new(DecisionVar var, std::vector<Item> items);
// The variable subscripted with the record's subscripts (scalar and count errors here).
Subscript dummy_indexed_var_to_subscript(const DummyIndexedVar& d);

}  // namespace orv
