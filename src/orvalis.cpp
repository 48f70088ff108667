// Module initialisation: builds `_orvalis` with its version, exception types, functions,
// classes and submodules, in that order.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/python_error.hpp"
#include "binding/ref.hpp"
#include "error/exception_types_py.hpp"

namespace orv {

namespace {

constexpr const char* kVersion = "1.10.1";

// Size -1 keeps the module's state in globals, with no per-interpreter state; the method table,
// slots, traverse, clear and free fields are all left empty.
PyModuleDef g_module_def = {PyModuleDef_HEAD_INIT, "_orvalis", "", -1, nullptr, nullptr, nullptr, nullptr, nullptr};
// Set to the module that the first successful init builds; later imports in the same interpreter
// return this module instead of building a new one.
PyObject* g_module = nullptr;
// Id of the first interpreter that imports the module; it stays -1 until then.
std::int64_t g_interpreter_id = -1;

// Sets `name` on the module and appends it to the module's __all__.
void add(PyObject* module, const char* name, PyObject* value) {
  PyObject* dict = PyModule_GetDict(module);
  // A missing key gives null here without raising, so __all__ is created on the first call to add.
  PyObject* all = PyDict_GetItemString(dict, "__all__");  // borrowed
  py::Ref fresh;
  if (all == nullptr) {
    fresh = py::Ref::check(PyList_New(0));
    py::check(PyDict_SetItemString(dict, "__all__", fresh.get()));
    all = fresh.get();
  }
  py::Ref text = py::Ref::check(PyUnicode_FromString(name));
  py::check(PyList_Append(all, text.get()));
  py::check(PyObject_SetAttrString(module, name, value));
}

void add_entries(PyObject* module, py::ModuleId id) {
  // Each entry is either a class, added as its type object, or a function; entries reach __all__
  // in the order module_entries yields them.
  for (const py::ModuleEntry* e : py::module_entries(id)) {
    if (e->cls != nullptr) {
      PyTypeObject* type = py::class_type(*e->cls);
      add(module, e->cls->name, reinterpret_cast<PyObject*>(type));
    } else {
      // Built-in functions bound to no module: __self__ and __module__ are None.
      py::Ref fn = py::Ref::check(PyCFunction_NewEx(e->function, nullptr, nullptr));
      add(module, e->function->ml_name, fn.get());
    }
  }
}

py::Ref submodule(const char* name, py::ModuleId id) {
  py::Ref m = py::Ref::check(PyModule_New(name));
  add_entries(m.get(), id);
  return m;
}

py::Ref init() {
  std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) py::throw_python_error();
  // The first call records its interpreter; a call from any other interpreter raises ImportError
  // before anything is built.
  if (g_interpreter_id < 0) g_interpreter_id = id;
  if (g_interpreter_id != id)
    raise(ErrorKind::ImportError, "_orvalis does not support being loaded in more than one interpreter");
  // Hands out a new reference to the cached module, so a second import in the same interpreter
  // shares it.
  if (g_module != nullptr) return py::Ref::borrow(g_module);

  py::Ref module = py::Ref::check(PyModule_Create(&g_module_def));
  PyObject* m = module.get();
  add(m, "__version__", py::Ref::check(PyUnicode_FromString(kVersion)).get());
  add(m, "ModelingError", py::check(py::modeling_error_type()));
  add(m, "InterpreterError", py::check(py::interpreter_error_type()));
  add(m, "ProtobufSerializationError", py::check(py::protobuf_serialization_error_type()));
  add(m, "ProtobufDeserializationError", py::check(py::protobuf_deserialization_error_type()));
  add_entries(m, py::ModuleId::Main);

  // A submodule appears once something in it works.
  if (!py::module_entries(py::ModuleId::Experimental).empty())
    add(m, "experimental", submodule("experimental", py::ModuleId::Experimental).get());
  // Dataset follows the same rule as experimental: the submodule is added only when it has
  // entries.
  if (!py::module_entries(py::ModuleId::Dataset).empty())
    add(m, "dataset", submodule("dataset", py::ModuleId::Dataset).get());
  // The range submodule is always created, with value and size nested inside it.
  py::Ref range = submodule("range", py::ModuleId::Range);
  add(range.get(), "value", submodule("value", py::ModuleId::RangeValue).get());
  add(range.get(), "size", submodule("size", py::ModuleId::RangeSize).get());
  add(m, "range", range.get());

  // The module is cached only after every step has succeeded; if an earlier step throws, the local
  // reference is dropped and g_module stays null, so a later import builds the module again.
  g_module = module.get();
  Py_INCREF(g_module);  // the module cell keeps it for the rest of the process
  return module;
}

}  // namespace

}  // namespace orv

// CPython calls this entry point on import; it runs init through py::guard.
PyMODINIT_FUNC PyInit__orvalis(void) {
  return orv::py::guard([] { return orv::init(); });
}
