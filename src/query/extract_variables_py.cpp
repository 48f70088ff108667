// The module function extract_variables.
#include <vector>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/conversion_py.hpp"
#include "query/extract_variables.hpp"
#include "query/model_object_py.hpp"

namespace orv {

namespace {

// Reads the single argument obj as a model object, which raises TypeError when no kind fits. It
// then fills a list made at the final size slot by slot, so the Python list keeps the order that
// extract_variables returns. Each entry is converted through the alternative its variant holds.
py::Ref extract_variables_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("obj")};
  auto a = py::parse("extract_variables", params, args, nargs, kwnames);
  const std::vector<ExtractedVariable> entries = extract_variables(model_object_from_py(a[0]));
  py::Ref list = py::new_list(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) py::list_set(list, i, walk::visit(entries[i], RecordIntoPy{}));
  return list;
}

// The leading line with the -- marker follows the CPython docstring convention from which the
// signature is read. In the example the objective gives i, then its set n, then x. Constraint c
// adds y and penalty term p adds z, and the i met again in each forall is not listed a second
// time.
const char* const extract_variables_doc =
    "extract_variables(obj)\n--\n\n"
    "Extract all variables from the given object without duplication.\n\n"
    "The variables are listed in the order in which a depth-first traversal of the object\n"
    "visits them; a variable met again is not listed a second time.\n\n"
    "Args\n-----\n"
    "- `obj`: An expression defined by Orvalis's module, or a `Problem`, `Constraint`, `CustomPenaltyTerm`, or a "
    "list of forall object.\n\n"
    "Returns\n--------\n"
    "`list`: A list of variables: `Placeholder`, `Element`, `ArrayLength`, `BinaryVar`, `IntegerVar`,\n"
    "`ContinuousVar`, `SemiIntegerVar` or `SemiContinuousVar` objects.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> n = ov.Placeholder(\"n\")\n"
    ">>> i = ov.Element(\"i\", belong_to=n)\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[10])\n"
    ">>> y = ov.BinaryVar(\"y\", shape=[10])\n"
    ">>> z = ov.BinaryVar(\"z\", shape=[10])\n"
    ">>> problem = ov.Problem(\"problem\")\n"
    ">>> problem += ov.sum(i, x[i])\n"
    ">>> problem += ov.Constraint(\"c\", y[i] == 1, forall=i)\n"
    ">>> problem += ov.CustomPenaltyTerm(\"p\", z[i], forall=i)\n"
    ">>> variables = ov.extract_variables(problem)\n"
    ">>> ov.is_same(variables, [i, n, x, y, z])\n"
    "True\n\n"
    "```\n";

PyMethodDef extract_variables_def = py::method_def<&extract_variables_function>("extract_variables", extract_variables_doc);
// A namespace-scope object, so the function is registered with the main module during static
// initialisation, at position 6 of its function order.
py::FunctionRegistrar extract_variables_registrar(py::ModuleId::Main, py::main_function_order(6),
                                                  extract_variables_def);

}  // namespace

}  // namespace orv
