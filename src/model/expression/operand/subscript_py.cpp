/*
 * Binds the Subscript record to a Python class and holds the Python-side helpers that Placeholder,
 * Element and Subscript share for subscripting and array lengths. A [] key becomes a checked
 * subscript list through extract_subscripts, make_subscript builds the record, and the result is
 * converted back to Python. array_operand_from_py and the shape and len_at members turn records
 * with dimensions into axis lengths, using shape_tuple_length, fill_axis_lengths, parse_len_at and
 * len_at_into_py. The getters, the len_at method and the mapping slot are attached at static
 * initialisation by the registrars at the end.
 */
#include "model/expression/operand/subscript_py.hpp"

#include <optional>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

// The class object with its name, module and docstring; its members and slots are added by the
// arithmetic blocks and registrars below.
constinit py::Class<Subscript> subscript_class{
    "Subscript", "orvalis", nullptr,
    "A class for representing a subscripted variable\n\n"
    "The `Subscript` class represents a variable with subscriptions.\n\n"
    "Attributes\n-----------\n"
    "- `variable` (`Placeholder | Element | BinaryVar | IntegerVar | ContinuousVar | SemiIntegerVar | "
    "SemiContinuousVar | Subscript`): The variable that is subscripted.\n"
    "- `subscripts` (`list`): A list of the subscripts.\n"
    "- `ndim` (`int`): The number of dimensions of the subscripted variable.\n\n"
    "Note\n-----\n"
    "The `Subscript` class does not have a constructor.\n"};

// ---------------------------------------------------------------------------------------------
// Subscripting from Python.

std::vector<Expression> extract_subscripts(PyObject* key) {
  // The key is read as a sequence of expressions only when it does not convert as one expression.
  if (std::optional<Expression> single = try_expression_from_py(key)) {
    std::vector<Expression> one;
    one.push_back(std::move(*single));
    // Both paths end in check_subscripts, so an empty sequence, or an item holding a decision
    // variable, is refused with ModelingError.
    return check_subscripts(std::move(one));
  }
  // A str is never read as a list of subscripts.
  return check_subscripts(py::to_vec_of<Expression>(key, expression_from_py));
}

py::Ref subscript_getitem_with(SubscriptedVariable variable, PyObject* key) {
  // The key is read outside the wrapper below, so refusals from check_subscripts stay
  // ModelingError and are not turned into IndexError.
  std::vector<Expression> subscripts = extract_subscripts(key);
  // Only make_subscript's refusal, more subscripts than dimensions, is raised as IndexError with
  // the text "ModelingError: <message>".
  Subscript s = reraise_modeling_error_as(ErrorKind::IndexError,
                                          [&] { return make_subscript(std::move(variable), std::move(subscripts)); });
  return subscript_into_py(std::move(s));
}

// ---------------------------------------------------------------------------------------------
// Conversions.

py::Ref subscripted_variable_into_py(SubscriptedVariable v) { return walk::visit(v, RecordIntoPy{}); }

Subscript extract_subscript(PyObject* obj) { return py::extract(obj, subscript_class); }

// The candidates are tried in the order Placeholder, Element, Subscript, and each must have at
// least one dimension; a scalar or an object of any other type ends in TypeError.
ArrayOperand array_operand_from_py(PyObject* obj) {
  if (auto p = py::try_extract(obj, placeholder_class); p && p->ndim != 0)
    return placeholder_as_array_operand(std::move(*p));
  if (auto e = py::try_extract(obj, element_class); e && e->ndim != 0) return element_as_array_operand(std::move(*e));
  // A subscripted decision variable is skipped here, so it also falls through to the TypeError
  // rather than reaching subscript_as_array_operand.
  if (auto s = py::try_extract(obj, subscript_class);
      s && s->ndim != 0 && s->variable.kind() != SubscriptedVariable::Kind::Variable)
    return subscript_as_array_operand(std::move(*s));
  type_error("unsupported type");
}

py::Ref array_operand_into_py(ArrayOperand a) { return walk::visit(a, RecordIntoPy{}); }

Py_ssize_t shape_tuple_length(std::uint64_t ndim) {
  // Refused before anything is built: such a shape could never be handed out.
  if (ndim > static_cast<std::uint64_t>(PY_SSIZE_T_MAX))
    raise(ErrorKind::OverflowError, "the number of dimensions (= " + std::to_string(ndim) + ") is too large for a shape");
  // The cast is exact, because the check above keeps ndim within PY_SSIZE_T_MAX.
  return static_cast<Py_ssize_t>(ndim);
}

// Entry i holds the length of axis i, for i from 0 to n-1, built with no LaTeX text and no
// description.
void fill_axis_lengths(const py::Ref& tuple, const ArrayOperand& array, Py_ssize_t n) {
  for (Py_ssize_t i = 0; i < n; ++i) {
    ArrayLength length = array_length_new(array, static_cast<std::uint64_t>(i), std::nullopt, std::nullopt);
    py::tuple_set(tuple, static_cast<std::size_t>(i), array_length_into_py(std::move(length)));
  }
}

// axis is required and may be positional, while latex and description are keyword-only;
// convert_arg names the argument whose conversion failed.
LenAtArgs parse_len_at(const char* method, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("axis"), py::kw_optional("latex"), py::kw_optional("description")};
  auto a = py::parse(method, params, args, nargs, kwnames);
  std::uint64_t axis = py::convert_arg("axis", [&] { return py::to_u64(a[0]); });
  OptString latex = py::convert_arg("latex", [&] { return py::to_opt_string(a[1]); });
  OptString description = py::convert_arg("description", [&] { return py::to_opt_string(a[2]); });
  return LenAtArgs{axis, std::move(latex), std::move(description)};
}

// The labels the caller passed replace any that the computed length carries, including when they
// are None.
py::Ref len_at_into_py(ArrayLength length, LenAtArgs a) {
  length.latex = std::move(a.latex);
  length.description = std::move(a.description);
  return array_length_into_py(std::move(length));
}

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

py::Ref variable(const Subscript& s) { return subscripted_variable_into_py(s.variable); }
py::Ref subscripts(const Subscript& s) { return expressions_into_py_list(s.subscripts.data(), s.subscripts.size()); }
py::Ref ndim(const Subscript& s) { return py::from_u64(s.ndim); }

// The entries are expressions for a decision variable and symbolic ArrayLength objects for other
// variables.
py::Ref shape(const Subscript& s) {
  Py_ssize_t n = shape_tuple_length(s.ndim);
  py::Ref tuple = py::new_tuple(static_cast<std::size_t>(n));
  // A scalar subscript returns the empty tuple before the variable is looked at.
  if (n == 0) return tuple;
  if (s.variable.kind() == SubscriptedVariable::Kind::Variable) {
    // The axes of the decision variable that are left after the subscripted ones.
    const std::vector<Expression>& axes = s.variable.decision_var().shape;
    // Example: a decision variable of shape (N, M, K) subscripted as x[i] has k = 1 and n = 2, so
    // the tuple is (M, K), taken from axes[1] and axes[2].
    std::size_t k = s.subscripts.size();
    // k + n above the number of axes means the record disagrees with the variable's shape;
    // SystemError is raised instead of reading past the vector.
    if (k + static_cast<std::size_t>(n) > axes.size())
      raise(ErrorKind::SystemError, "subscript dimensions disagree with the variable's shape");
    for (Py_ssize_t i = 0; i < n; ++i)
      py::tuple_set(tuple, static_cast<std::size_t>(i), expression_into_py(axes[k + static_cast<std::size_t>(i)]));
    return tuple;
  }
  // Only a subscript with dimensions that does not subscript a decision variable gets this far, so
  // the conversion to an array operand meets neither of its refusals.
  fill_axis_lengths(tuple, subscript_as_array_operand(s), n);
  return tuple;
}

py::Ref len_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The arguments are parsed before the receiver is copied, so an argument error is raised ahead
  // of any refusal from subscript_len_at.
  LenAtArgs a = parse_len_at("Subscript.len_at", args, nargs, kwnames);
  Subscript s = *py::borrow<Subscript>(self);
  // subscript_len_at refuses a scalar, a subscripted decision variable or an axis out of bounds
  // with ModelingError, which is not re-raised under another kind here.
  return len_at_into_py(subscript_len_at(std::move(s), a.axis), std::move(a));
}

py::Ref getitem(PyObject* self, PyObject* key) {
  Subscript s = *py::borrow<Subscript>(self);
  // A further [] on a Subscript: a refusal from subscript_as_subscripted becomes TypeError, and
  // too many subscripts become IndexError.
  return subscript_getitem([&] { return subscript_as_subscripted(std::move(s)); }, key);
}

// Adds the arithmetic behaviour shared by the expression classes, converting through
// subscript_receiver and printing through print_subscript.
ArithmeticClassBlocks<Subscript, subscript_class, &subscript_receiver, &print_subscript, &Subscript::latex> shared_blocks;

// Installs getitem as the mapping subscript slot, so x[key] on a Subscript object reaches it.
const py::MemberBlock item_block{{}, {}, {{Py_mp_subscript, reinterpret_cast<void*>(&py::binary_slot<&getitem>)}}, {}};
const py::MemberBlock own{
    {py::method_def<&len_at>("len_at", "len_at($self, axis, *, latex=None, description=None)\n--\n\n")},
    {getter_def<Subscript, &variable>("variable"), getter_def<Subscript, &subscripts>("subscripts"),
     getter_def<Subscript, &ndim>("ndim"), getter_def<Subscript, &shape>("shape")},
    {},
    {}};
py::BlockRegistrar item_registrar(subscript_class, item_block);
py::BlockRegistrar own_registrar(subscript_class, own);
// Adds the class to the main module at main_class_order(6).
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(6), subscript_class);

}  // namespace

}  // namespace orv
