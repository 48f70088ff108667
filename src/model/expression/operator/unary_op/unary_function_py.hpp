#pragma once
// The module functions abs, ceil, floor, ln, log10 and log2, and the documentation texts
// that the six unary classes and functions share.
#include <string>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/conversion_py.hpp"

namespace orv {

template <UnaryOpKind Kind>
py::Ref unary_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* names[] = {"abs", "ceil", "floor", "ln", "log10", "log2"};
  static const py::Param params[] = {py::required("operand")};
  auto a = py::parse(names[static_cast<int>(Kind)], params, args, nargs, kwnames);
  Expression operand = py::convert_arg("operand", [&] { return expression_from_py(a[0]); });
  return unary_op_into_py(unary_op_new(Kind, std::move(operand)));
}

// `operand_line` is the whole Args entry, which differs in wording from class to class.
inline std::string unary_function_doc(const char* fn, const char* cls, const char* operand_line) {
  return std::string(fn) + "(operand)\n--\n\nCreate the `" + cls + "` object from the expression.\n\n" +
         "Args\n-----\n" + operand_line + "\n\nReturns\n--------\n`obj`: The `" + cls +
         "` object whose operand is the input.\n\nExamples\n---------\nCreate the `" + cls +
         "` object whose operand is a placeholder.\n\n```python\n>>> import orvalis as ov\n"
         ">>> a = ov.Placeholder(\"a\")\n>>> ov." + fn +
         "(a)\n\n```\n\nRaises\n-------\n`ModelingError`: Raises if the input contains a decision variable.\n";
}

}  // namespace orv
