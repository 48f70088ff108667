/*
 * Backs both sum and prod with one template, supplies the three getters of the reduction classes
 * and builds their shared docstring. reduction_function parses index and operand and converts each
 * under py::convert_arg with its argument name. It returns the outermost node of the chain that
 * reduction_op_from_index builds.
 */
#pragma once
// The module functions sum and prod, the getters of SumOp and ProdOp, and the documentation
// texts that the two share.
#include <string>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operator/reduction_op_py.hpp"

namespace orv {

template <ReductionOpKind Kind>
py::Ref reduction_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Static, so the parameter table is built once per instantiation.
  static const py::Param params[] = {py::required("index"), py::required("operand")};
  // The kind picks the name reported in argument errors: Sum gives "sum", and any other kind gives
  // "prod".
  auto a = py::parse(Kind == ReductionOpKind::Sum ? "sum" : "prod", params, args, nargs, kwnames);
  // The index is read first, so when both arguments are wrong the error names `index`.
  Index index = py::convert_arg("index", [&] { return index_from_py(a[0]); });
  Expression operand = py::convert_arg("operand", [&] { return expression_from_py(a[1]); });
  // An empty index or a condition holding a decision variable is rejected inside
  // reduction_op_from_index, after both conversions have succeeded.
  return reduction_op_into_py(reduction_op_from_index(Kind, std::move(index), std::move(operand)));
}

inline py::Ref reduction_index(const ReductionOp& r) { return element_into_py(r.index); }
inline py::Ref reduction_condition(const ReductionOp& r) {
  // A reduction without a condition reads as None in Python.
  return r.condition ? condition_into_py(*r.condition) : py::none();
}
inline py::Ref reduction_operand(const ReductionOp& r) { return expression_into_py(r.operand); }

// `word` is "summation" or "product"; `tuple_note` the two lines on conditional indices.
inline std::string reduction_function_doc(const char* fn, const char* cls, const char* word, const char* tuple_note) {
  // fn is copied once because it appears both in the signature line and in every example call.
  const std::string f(fn);
  const std::string w(word);
  // The leading "name(index, operand)\n--\n\n" follows CPython's docstring convention, from which
  // the function's text signature is read.
  return f + "(index, operand)\n--\n\nCreate the `" + cls + "` object.\n\n" +
         "Args\n-----\n- `index`: An index of " + w + ".\n- `operand`: The operand of " + w + ".\n\n" +
         "Returns\n--------\n`obj`: The `" + cls + "` object.\n\n" +
         "Examples\n---------\n" +
         "Create " + w + " of an indexed placeholder $a_{i}$ from $i=0$ to $N-1$.\n\n" +
         "```python\n>>> import orvalis as ov\n>>> a = ov.Placeholder(\"a\", ndim=1)\n>>> N = ov.Placeholder(\"N\")\n"
         ">>> i = ov.Element(\"i\", belong_to=(0, N))\n>>> ov." + f + "(i, a[i])\n\n```\n\n" +
         "Create " + w + " of an indexed binary variable $x_{e}$ over all elements $e$ in the set $E$.\n\n" +
         "```python\n>>> import orvalis as ov\n>>> x = ov.BinaryVar(\"x\", ndim=1)\n"
         ">>> E = ov.Placeholder(\"E\", ndim=1)\n>>> e = ov.Element(\"e\", belong_to=E)\n>>> ov." + f +
         "(e, x[e])\n\n```\n\n" +
         "By passing a tuple containing two elements to the index of " + w +
         ", a conditional index can be constructed.\n" + tuple_note + "\n\n" +
         "```python\n>>> import orvalis as ov\n>>> a = ov.Placeholder(\"a\", ndim=1)\n"
         ">>> i = ov.Element(\"i\", belong_to=(0, 10))\n>>> ov." + f + "((i, i != 2), a[i])\n\n```\n\n" +
         "This code creates " + w +
         " of an indexed placeholder $a_{i}$ from $i=0$ to $9$ subject to the condition $i\\neq2$.\n";
}

}  // namespace orv
