#include "interpreter/interpreter_py.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "error/eval_error.hpp"
#include "exchange_format/encode.hpp"
#include "exchange_format/page_populator.hpp"
#include "interpreter/conversion/constraint.hpp"
#include "interpreter/conversion/function.hpp"
#include "interpreter/conversion/problem.hpp"
#include "interpreter/instance_data/python.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/model_py.hpp"
#include "util/memory_capacity.hpp"

namespace orv {

constinit py::Class<Interpreter> interpreter_class{
    "Interpreter", "orvalis", "(instance_data)",
    "Interpreter of the Orvalis AST\n\n"
    "An interpreter has two duties:\n"
    "- creating vantor-format instances from models, which includes registering a decision-variable\n"
    "  ID for every decision variable it meets, and\n"
    "- managing the instance data that is substituted for the placeholders of a model.\n\n"
    "Decision-variable and constraint IDs are unique within one interpreter: every model it\n"
    "evaluates adds to the same numbering.\n\n"
    "Args\n-----\n"
    "- `instance_data` (`dict`): The instance data, a dictionary from placeholder names to values\n"
    "  (numbers, NumPy arrays, nested lists or `JaggedArray` objects).\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import numpy as np\n"
    ">>> import orvalis as ov\n"
    ">>> interpreter = ov.Interpreter({\"a\": 1})\n"
    ">>> interpreter.insert_instance_data(\"b\", 2)\n"
    ">>> interpreter.insert_instance_data(\"c\", [3, 4])\n"
    ">>> interpreter.insert_instance_data(\"d\", [[5, 6], [7, 8]])\n"
    ">>> interpreter.insert_instance_data(\"e\", np.array([9, 10]))\n"
    ">>> interpreter.insert_instance_data(\"f\", [[[1, 2]], [[3, 4, 5]], [[6]]])\n"
    ">>> interpreter.insert_instance_data(\"g\", ov.JaggedArray([[1, 2], [3]]))\n"
    ">>> interpreter.get_instance_data(\"a\")\n1.0\n"
    ">>> interpreter.get_instance_data(\"c\")\narray([3., 4.])\n"
    ">>> interpreter.get_instance_data(\"d\")\narray([[5., 6.],\n       [7., 8.]])\n"
    ">>> interpreter.get_instance_data(\"e\")\narray([ 9., 10.])\n"
    ">>> interpreter.get_instance_data(\"f\")  # doctest: +ELLIPSIS\n<orvalis.JaggedArray object at 0x...>\n"
    ">>> interpreter.get_instance_data(\"g\")  # doctest: +ELLIPSIS\n<orvalis.JaggedArray object at 0x...>\n"
    "```\n",
    /*mapping_style=*/false};

Interpreter interpreter_new(PyObject* dict) {
  Interpreter interp;
  // A snapshot of the items: converting a value may run Python code.
  py::Ref items = py::Ref::check(PyDict_Items(dict));
  const Py_ssize_t n = PyList_GET_SIZE(items.get());
  interp.instance_data.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    std::string key = py::to_string(PyTuple_GET_ITEM(pair, 0));
    InstanceDataValue value = instance_data_from_py(PyTuple_GET_ITEM(pair, 1));
    interp.instance_data.insert_or_assign(std::move(key), std::move(value));
  }
  return interp;
}

py::Ref vantor_from_bytes(const char* message_class, py::Ref bytes) {
  py::Ref module = py::Ref::check(PyImport_ImportModule("vantor.v1"));
  py::Ref cls = py::Ref::check(PyObject_GetAttrString(module.get(), message_class));
  py::Ref from_bytes = py::Ref::check(PyObject_GetAttrString(cls.get(), "from_bytes"));
  return py::Ref::check(PyObject_CallOneArg(from_bytes.get(), bytes.get()));
}

namespace {

// A Python bytes object holds at most PY_SSIZE_T_MAX bytes.
void check_encoded_size(const char* message_class, std::size_t size) {
  if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX))
    raise_too_large(std::string("The encoded ") + message_class + " needs " + std::to_string(size) + " bytes");
}

// The bytes of a message, written straight into a new Python bytes object; the message is
// released before Python sees the bytes, so the two never need memory at the same time.
template <class M>
py::Ref hand_over(const char* message_class, M message) {
  const std::size_t size = xf::encoded_size(message);
  check_encoded_size(message_class, size);
  py::Ref bytes = py::Ref::check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  xf::encode_into(message, PyBytes_AS_STRING(bytes.get()));
  { M released = std::move(message); }
  return vantor_from_bytes(message_class, std::move(bytes));
}

// A byte buffer that is a Python bytes object, resized as it grows: the encoded instance is
// written where Python reads it, with no copy at the end. A small instance takes room in
// proportion to its size. Once past a megabyte, the object grows straight to a size the C
// allocator maps rather than carves from its heap (beyond 32 MiB, glibc's largest threshold):
// growing it then remaps pages instead of copying them, and pages that are never written take
// no memory.
class PyBytesBuffer final : public xf::ByteBuffer {
 public:
  // The bytes object of exactly size() bytes; the buffer is empty afterwards.
  py::Ref take() {
    // Pages still being mapped lie past the end.
    populator_.cancel();
    if (!bytes_) return py::Ref::check(PyBytes_FromStringAndSize(nullptr, 0));
    resize_object(size());
    return std::move(bytes_);
  }

 private:
  // While the buffer grows by small pieces (constraints, one after another), the pages up to
  // kAhead bytes past the end are mapped by helpers, in steps of at least kStep. A large piece
  // is left to its writer, which writes it on helper threads of its own (more threads mapping
  // pages at once would only contend). The pages ahead are as many as those written so far at
  // most: a small instance maps none it does not use.
  std::size_t passed(std::size_t before, std::size_t size) override {
    if (size - before >= kStep) return size;
    if (size < kStep) return kStep;
    const std::size_t from = std::max(populated_, size);
    const std::size_t target = std::min(capacity(), size + std::min(size, kAhead));
    if (target > from && (target - from >= kStep || target == capacity())) {
      populator_.start(PyBytes_AS_STRING(bytes_.get()) + from, PyBytes_AS_STRING(bytes_.get()) + target);
      populated_ = target;
    }
    // At the capacity nothing more can be mapped until the storage grows (which starts over).
    if (populated_ == capacity()) return SIZE_MAX;
    return populated_ > size + kStep ? populated_ - kStep : size;
  }
  // Bytes to be written later, mapped by helpers while the caller goes on (up to kMostPrepared:
  // the conversion may yet fail).
  void prepare(std::size_t from, std::size_t to) override {
    to = std::min(to, from + kMostPrepared);
    populator_.start(PyBytes_AS_STRING(bytes_.get()) + from, PyBytes_AS_STRING(bytes_.get()) + to);
  }
  char* reallocate(std::size_t& capacity) override {
    populator_.wait();
    if (capacity > kSmallCapacity) capacity = std::max(capacity, kMappedCapacity);
    if (!bytes_) {
      check_encoded_size("Instance", capacity);
      bytes_ = py::Ref::check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity)));
    } else {
      resize_object(capacity);
    }
    return PyBytes_AS_STRING(bytes_.get());
  }
  void resize_object(std::size_t size) {
    check_encoded_size("Instance", size);
    // The object is ours alone (reference count 1), as resizing requires; on failure it is
    // freed and the pointer cleared.
    PyObject* obj = bytes_.release();
    if (_PyBytes_Resize(&obj, static_cast<Py_ssize_t>(size)) < 0) py::throw_python_error();
    bytes_ = py::Ref::steal(obj);
  }

  static constexpr std::size_t kSmallCapacity = std::size_t{1} << 20;
  static constexpr std::size_t kMappedCapacity = std::size_t{33} << 20;
  static constexpr std::size_t kAhead = std::size_t{16} << 20;
  static constexpr std::size_t kStep = std::size_t{8} << 20;
  // Memory mapped before it is known to be needed: what a conversion that fails may waste.
  static constexpr std::size_t kMostPrepared = std::size_t{256} << 20;
  py::Ref bytes_;
  std::size_t populated_ = 0;
  // Last, so that its helpers are done before the bytes go.
  xf::PagePopulator populator_;
};

}  // namespace

py::Ref eval_problem_to_instance_object(Interpreter& interpreter, Problem problem) {
  PyBytesBuffer buffer;
  {
    xf::InstanceStart start;
    xf::Instance instance = problem_to_instance(interpreter, problem, buffer, start);
    { Problem released = std::move(problem); }
    xf::finish_instance(instance, buffer, start);
  }
  return vantor_from_bytes("Instance", buffer.take());
}

py::Ref decision_variable_to_py(xf::DecisionVariable message) {
  return hand_over("DecisionVariable", std::move(message));
}
py::Ref constraint_to_py(xf::Constraint message) { return hand_over("Constraint", std::move(message)); }
py::Ref function_to_py(xf::Function message) { return hand_over("Function", std::move(message)); }

// ---------------------------------------------------------------------------------------------
// Python class. Every member borrows the record for the whole call, argument conversion
// included: Python code run by a conversion that reaches back into the same interpreter
// meets the borrow.

namespace {

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("instance_data")};
  auto a = py::parse_new("Interpreter.__new__", params, args, kwargs);
  if (!PyDict_Check(a[0])) py::convert_arg("instance_data", [&] { py::cannot_convert(a[0], "PyDict"); });
  return py::new_instance<Interpreter>(type, interpreter_new(a[0]));
}

py::Ref insert_instance_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("key"), py::required("value")};
  auto a = py::parse("Interpreter.insert_instance_data", params, args, nargs, kwnames);
  auto interp = py::borrow_mut<Interpreter>(self);
  std::string key = py::convert_arg("key", [&] { return py::to_string(a[0]); });
  InstanceDataValue value = py::convert_arg("value", [&] { return instance_data_from_py(a[1]); });
  interp->instance_data.insert_or_assign(std::move(key), std::move(value));
  return py::none();
}

py::Ref get_instance_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("key")};
  auto a = py::parse("Interpreter.get_instance_data", params, args, nargs, kwnames);
  auto interp = py::borrow<Interpreter>(self);
  std::string key = py::convert_arg("key", [&] { return py::to_string(a[0]); });
  auto it = interp->instance_data.find(key);
  if (it == interp->instance_data.end()) eval_fail("Unknown instance data name '" + key + "'");
  return instance_data_value_to_py(it->second);
}

py::Ref instance_data(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Interpreter.instance_data", nargs, kwnames);
  auto interp = py::borrow<Interpreter>(self);
  py::Ref dict = py::Ref::check(PyDict_New());
  for (const auto& [name, value] : interp->instance_data) {
    py::Ref key = py::from_string(name);
    py::Ref v = instance_data_value_to_py(value);
    py::check(PyDict_SetItem(dict.get(), key.get(), v.get()));
  }
  return dict;
}

py::Ref num_decision_variables(PyObject* self) {
  return py::from_u64(py::borrow<Interpreter>(self)->dvar_namespace.last_id());
}

py::Ref num_constraints(PyObject* self) {
  return py::from_u64(py::borrow<Interpreter>(self)->constraint_namespace.last_id());
}

py::Ref get_decision_variable_by_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("id")};
  auto a = py::parse("Interpreter.get_decision_variable_by_id", params, args, nargs, kwnames);
  auto interp = py::borrow<Interpreter>(self);
  Index id = py::convert_arg("id", [&] { return py::to_u64(a[0]); });
  return decision_variable_to_py(interp->dvar_namespace.decision_variable_by_id(id));
}

py::Ref get_decision_variable_by_name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("name"), py::optional("subscript")};
  auto a = py::parse("Interpreter.get_decision_variable_by_name", params, args, nargs, kwnames);
  auto interp = py::borrow<Interpreter>(self);
  std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  std::vector<Index> subscript;
  if (a.given(1)) {
    subscript = py::convert_arg("subscript", [&] { return py::to_u64_vec(a[1]); });
  }
  return decision_variable_to_py(interp->dvar_namespace.decision_variable_by_name(name, subscript));
}

py::Ref eval_scalar(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("expr")};
  auto a = py::parse("Interpreter.eval_scalar", params, args, nargs, kwnames);
  auto interp = py::borrow_mut<Interpreter>(self);
  Expression expr = py::convert_arg("expr", [&] { return expression_from_py(a[0]); });
  return py::from_f64(eval_scalar_expr(*interp, expr));
}

py::Ref eval_expr(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("expr")};
  auto a = py::parse("Interpreter.eval_expr", params, args, nargs, kwnames);
  auto interp = py::borrow_mut<Interpreter>(self);
  Expression expr = py::convert_arg("expr", [&] { return expression_from_py(a[0]); });
  return function_to_py(eval_function_expr(*interp, expr));
}

py::Ref eval_constraints(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("constraints")};
  auto a = py::parse("Interpreter.eval_constraints", params, args, nargs, kwnames);
  auto interp = py::borrow_mut<Interpreter>(self);
  Constraint constraint = py::convert_arg("constraints", [&] { return extract_constraint(a[0]); });
  std::vector<xf::Constraint> messages = eval_constraint_instances(*interp, constraint);
  py::Ref list = py::Ref::check(PyList_New(static_cast<Py_ssize_t>(messages.size())));
  for (std::size_t k = 0; k < messages.size(); ++k)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), constraint_to_py(std::move(messages[k])).release());
  return list;
}

py::Ref eval_problem(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("problem")};
  auto a = py::parse("Interpreter.eval_problem", params, args, nargs, kwnames);
  auto interp = py::borrow_mut<Interpreter>(self);
  return eval_problem_to_instance_object(*interp, py::convert_arg("problem", [&] { return extract_problem(a[0]); }));
}

py::Ref str(PyObject* self) { return py::from_string(interpreter_debug_text(*py::borrow<Interpreter>(self))); }

constexpr const char* kInsertDoc =
    "insert_instance_data($self, key, value)\n--\n\n"
    "Insert the instance data of one placeholder, replacing any earlier value of the name.\n\n"
    "Args\n-----\n"
    "- `key` (`str`): The name of the placeholder.\n"
    "- `value`: A number, a NumPy int64 or float64 array, a nested list or a `JaggedArray`.";
constexpr const char* kGetDoc =
    "get_instance_data($self, key)\n--\n\n"
    "The instance data of one placeholder: a float, a NumPy float64 array or a `JaggedArray`.\n\n"
    "Args\n-----\n- `key` (`str`): The name of the placeholder.\n\n"
    "Raises\n-------\n- `InterpreterError`: There is no instance data of that name.";
constexpr const char* kInstanceDataDoc =
    "instance_data($self)\n--\n\n"
    "A new dictionary of all instance data, from placeholder names to values.";
constexpr const char* kByIdDoc =
    "get_decision_variable_by_id($self, id)\n--\n\n"
    "The registered decision variable of an ID, as a `vantor.v1.DecisionVariable`.\n\n"
    "Args\n-----\n- `id` (`int`): The decision-variable ID.\n\n"
    "Raises\n-------\n- `InterpreterError`: No decision variable has that ID.";
constexpr const char* kByNameDoc =
    "get_decision_variable_by_name($self, name, subscript=None)\n--\n\n"
    "The registered decision variable of a name and subscript, as a `vantor.v1.DecisionVariable`.\n\n"
    "Args\n-----\n"
    "- `name` (`str`): The name of the decision variable.\n"
    "- `subscript` (`list[int]`, optional): The index of the element; none for a scalar variable.\n\n"
    "Raises\n-------\n- `InterpreterError`: The name is unknown or the subscript is out of range.";
constexpr const char* kEvalScalarDoc =
    "eval_scalar($self, expr)\n--\n\n"
    "Evaluate an expression without decision variables into a number, substituting the\n"
    "instance data for its placeholders.\n\n"
    "Args\n-----\n- `expr`: The expression.\n\n"
    "Raises\n-------\n- `InterpreterError`: The expression cannot be evaluated.";

constexpr const char* kEvalConstraintsDoc =
    "eval_constraints($self, constraints)\n--\n\n"
    "Expand a constraint over its forall list into `vantor.v1.Constraint` objects, one per\n"
    "instance, in ID order. The constraint's name is registered: expanding it again fails.\n\n"
    "Args\n-----\n- `constraints` (`Constraint`): The constraint.\n\n"
    "Raises\n-------\n- `InterpreterError`: The constraint cannot be evaluated or is already registered.";
constexpr const char* kEvalProblemDoc =
    "eval_problem($self, problem)\n--\n\n"
    "Evaluate a problem into a `vantor.v1.Instance`: the objective, every constraint instance,\n"
    "every registered decision variable and the one-hot hints.\n\n"
    "Args\n-----\n- `problem` (`Problem`): The problem.\n\n"
    "Raises\n-------\n- `InterpreterError`: The problem cannot be evaluated, holds custom penalty terms, or\n"
    "  one of its constraints is already registered.";
constexpr const char* kEvalExprDoc =
    "eval_expr($self, expr)\n--\n\n"
    "Evaluate an expression into a `vantor.v1.Function` of decision-variable IDs, substituting\n"
    "the instance data for its placeholders. Every decision variable met is registered.\n\n"
    "Args\n-----\n- `expr`: The expression.\n\n"
    "Raises\n-------\n- `InterpreterError`: The expression cannot be evaluated.";

const py::MemberBlock block{
    {py::method_def<&insert_instance_data>("insert_instance_data", kInsertDoc),
     py::method_def<&get_instance_data>("get_instance_data", kGetDoc),
     py::method_def<&instance_data>("instance_data", kInstanceDataDoc),
     py::method_def<&get_decision_variable_by_id>("get_decision_variable_by_id", kByIdDoc),
     py::method_def<&get_decision_variable_by_name>("get_decision_variable_by_name", kByNameDoc),
     py::method_def<&eval_scalar>("eval_scalar", kEvalScalarDoc),
     py::method_def<&eval_expr>("eval_expr", kEvalExprDoc),
     py::method_def<&eval_constraints>("eval_constraints", kEvalConstraintsDoc),
     py::method_def<&eval_problem>("eval_problem", kEvalProblemDoc)},
    {py::GetSet{"num_decision_variables", &py::getter_slot<&num_decision_variables>, nullptr},
     py::GetSet{"num_constraints", &py::getter_slot<&num_constraints>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&str>)}},
    {}};
py::BlockRegistrar registrar(interpreter_class, block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(48), interpreter_class);

}  // namespace

}  // namespace orv
