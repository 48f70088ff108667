/*
 * Implements the module functions min and max as a single vectorcall template over
 * CommutativeOpKind, together with the docstring builder they share. extremum accepts only
 * positional operands, converts each one to an Expression, refuses any operand that contains a
 * decision variable, and returns a CommutativeOp of the given kind with no LaTeX text.
 */
#pragma once
// The module functions min and max: symbolic minimum and maximum of scalar operands.
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/conversion_py.hpp"

namespace orv {

template <CommutativeOpKind Kind>
py::Ref extremum(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const char* name = Kind == CommutativeOpKind::Min ? "min" : "max";
  // Any keyword is refused, and the message names the first keyword only.
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0)
    raise(ErrorKind::TypeError, std::string(name) + "() got an unexpected keyword argument '" +
                                    py::str_of(PyTuple_GET_ITEM(kwnames, 0)) + "'");
  // PyVectorcall_NARGS strips the offset flag that vectorcall may set in nargs.
  const Py_ssize_t n = PyVectorcall_NARGS(nargs);
  std::vector<Expression> terms;
  terms.reserve(static_cast<std::size_t>(n));
  // A conversion failure in any operand is reported against the name "operands".
  py::convert_arg("operands", [&] {
    for (Py_ssize_t i = 0; i < n; ++i) terms.push_back(expression_from_py(args[i]));
    return 0;
  });
  // The index in the message starts at zero: in max(a, x) with x a decision variable, the text
  // reads "the 1-th term".
  for (std::size_t i = 0; i < terms.size(); ++i)
    if (expression_contains_decision_var(terms[i]))
      modeling_error("the " + std::to_string(i) + "-th term contains a decision variable");
  // With no operands the record gets an empty term list.
  return commutative_op_into_py(CommutativeOp{Kind, TermList(std::move(terms)), std::nullopt});
}

// The text opens with "fn(*operands)\n--\n\n", the form CPython reads as the function's text
// signature.
inline std::string extremum_doc(const char* cls, const char* fn) {
  return std::string(fn) + "(*operands)\n--\n\nCreate the `" + cls +
         "` object from the expression.\n\nArgs\n-----\n- `operands`: A sequence of operands.\n\nReturns\n--------\n"
         "`obj`: The `" + cls +
         "` object whose operands are the inputs.\n\nExamples\n---------\nCreate the `" + cls +
         "` object whose operands are three placeholders.\n\n```python\n>>> import orvalis as ov\n"
         ">>> a = ov.Placeholder(\"a\")\n>>> b = ov.Placeholder(\"b\")\n>>> c = ov.Placeholder(\"c\")\n>>> ov." +
         fn + "(a, b, c)\n\n```\n\nRaises\n-------\n`ModelingError`: Raises if the input contains a decision variable.\n";
}

}  // namespace orv
