#pragma once
// The reading of a decision variable's [] argument into items, and the record of a
// DummyIndexedVar object made from them.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <variant>
#include <vector>

#include "binding/ref.hpp"
#include "model/expression/operand/dummy_indexed_var.hpp"
#include "model/expression/tree.hpp"

namespace orv {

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
// Each slice's start, stop and step are converted in written order, the refusals of a missing
// axis and of a step coming as each slice is met.
DummyIndexedVar dummy_indexed_var_from_items(DecisionVar var, std::vector<Item> items);

}  // namespace orv
