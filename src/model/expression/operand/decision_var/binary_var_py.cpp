/*
 * Exposes DecisionVar records as the Python class BinaryVar, whose docstring documents the
 * constructor arguments and indexing into Subscript objects. The constructor, getters and
 * operators come from DecisionVarClassBlocks, instantiated for this class handle and the Binary
 * kind. The registrar adds the class to the main module at order 9, the same order used in
 * binary_var.cpp.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operand/decision_var_py.hpp"

namespace orv {

// In the docstring's last example, shape=[124] and the index 123 both appear as NumberLit in the
// printed form, because shape entries and subscripts are held as expressions.
constinit py::Class<DecisionVar> binary_var_class{
    "BinaryVar", "orvalis", "(name, *, shape=None, latex=None, description=None)",
    "A class for creating a binary variable\n"
    "\n"
    "The BinaryVar class is used to create a binary variable.\n"
    "\n"
    "The index operator (`[]`) of a binary variable with `ndim >= 1` returns a `Subscript` object.\n"
    "\n"
    "Attributes\n"
    "-----------\n"
    "- `name` (`str`): A name of the binary variable.\n"
    "- `shape` (`tuple`): A tuple with the size of each dimension of the binary variable. Empty if the variable is not multi-dimensional.\n"
    "- `description` (`str`): A description of the binary variable.\n"
    "\n"
    "Args\n"
    "-----\n"
    "- `name` (`str`): A name of the binary variable.\n"
    "- `shape` (`list | tuple`): A sequence with the size of each dimension of the binary variable. Defaults to an empty tuple (a scalar value).\n"
    "  - Each item in `shape` must be a valid expression evaluating to a non-negative scalar.\n"
    "- `latex` (`str`, optional): A LaTeX-name of the binary variable to be represented in Jupyter notebook.\n"
    "  - It is set to `name` by default.\n"
    "- `description` (`str`, optional): A description of the binary variable.\n"
    "\n"
    "Examples\n"
    "---------\n"
    "Create a scalar binary variable whose name is \"z\".\n"
    "\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> z = ov.BinaryVar(\"z\")\n"
    "\n"
    "```\n"
    "\n"
    "Create a 2-dimensional binary variable whose name is \"x\" and has a 2x2 shape.\n"
    "\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[2, 2])\n"
    "\n"
    "```\n"
    "\n"
    "Create a 1-dimensional binary variable with the index of `123`.\n"
    "\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[124])\n"
    ">>> x[123]\n"
    "BinaryVar(name='x', shape=[NumberLit(value=124)])[NumberLit(value=123)]\n"
    "\n"
    "```\n"};

namespace {

// The Binary kind is passed as a template argument, which ties this class's blocks to records of
// that kind.
DecisionVarClassBlocks<binary_var_class, DecisionVarKind::Binary> blocks;
// Class order 9 places BinaryVar after the classes registered with lower orders, such as DataType
// at 1 and ArrayLength at 7.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(9), binary_var_class);
}  // namespace

}  // namespace orv
