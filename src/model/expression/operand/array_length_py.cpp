/*
 * Exposes the ArrayLength record as the Python class ArrayLength. The class handle carries the
 * signature and the full docstring; a __new__ slot parses the four arguments, converts each one
 * and builds the record through array_length_new; three getters turn the record's array, axis and
 * description back into Python objects. The shared arithmetic blocks and this file's own block are
 * attached to the class by registrars, and the class is added to the main module at order 7.
 */
#include "model/expression/operand/array_length_py.hpp"

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/subscript_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<ArrayLength> array_length_class{
    "ArrayLength", "orvalis", "(array, axis, *, latex=None, description=None)",
    "A class for referring to the length of an array at a given axis.\n\n"
    "An `ArrayLength` object is meant to be obtained through the `len_at` method of a\n"
    "`Placeholder`, `Element` or `Subscript` object rather than by calling this class directly.\n\n"
    "Attributes\n-----------\n"
    "- `array` (`Placeholder | Element | Subscript`): A variable with `ndim >= 1`.\n"
    "- `axis` (`int`): An axis index of the array. Axis 0 is the outermost axis and axis `n-1`\n"
    "    the innermost one of an `n`-dimensional array.\n"
    "- `description` (`str`, optional): A description of the array length.\n\n"
    "Raises\n-------\n"
    "- `ModelingError`: Raises if `axis` >= `array.ndim`.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\", ndim=2)\n"
    ">>> N = a.len_at(0, latex=\"N\")\n"
    "```\n"};

// The class check and its error are left to py::extract, so an object of another class fails there
// and not here.
ArrayLength extract_array_length(PyObject* obj) { return py::extract(obj, array_length_class); }

namespace {

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // array and axis may be given by position or keyword and must be present; latex and description
  // are keyword-only and may be left out.
  static const py::Param params[] = {py::required("array"), py::required("axis"), py::kw_optional("latex"),
                                     py::kw_optional("description")};
  auto a = py::parse_new("ArrayLength.__new__", params, args, kwargs);
  // Each argument is converted inside convert_arg under its own name, and in parameter order, so a
  // bad array stops the call before axis is read.
  ArrayOperand array = py::convert_arg("array", [&] { return array_operand_from_py(a[0]); });
  // Only the conversion to an unsigned 64-bit integer happens here; a negative axis fails this
  // conversion, and no comparison with the array's ndim is made in this function.
  std::uint64_t axis = py::convert_arg("axis", [&] { return py::to_u64(a[1]); });
  OptString latex = py::convert_arg("latex", [&] { return py::to_opt_string(a[2]); });
  OptString description = py::convert_arg("description", [&] { return py::to_opt_string(a[3]); });
  // The record is complete before the instance is created, so a refused argument leaves no partly
  // built object.
  return py::new_instance<ArrayLength>(
      type, array_length_new(std::move(array), axis, std::move(latex), std::move(description)));
}

py::Ref array(const ArrayLength& r) { return array_operand_into_py(r.array); }
py::Ref axis(const ArrayLength& r) { return py::from_u64(r.axis); }
// A record without a description gives None.
py::Ref description(const ArrayLength& r) { return r.description ? py::from_string(*r.description) : py::none(); }

ArithmeticClassBlocks<ArrayLength, array_length_class, &array_length_as_expression, &print_array_length,
                      &ArrayLength::latex>
    shared_blocks;

// No methods or constants of its own: three getters and the tp_new slot, which routes through
// construct.
const py::MemberBlock own{{},
                          {getter_def<ArrayLength, &array>("array"), getter_def<ArrayLength, &axis>("axis"),
                           getter_def<ArrayLength, &description>("description")},
                          {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)}},
                          {}};
py::BlockRegistrar own_registrar(array_length_class, own);
// Same class order as in array_length.cpp, so both registrations place ArrayLength at position 7.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(7), array_length_class);

}  // namespace

}  // namespace orv
