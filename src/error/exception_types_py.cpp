/*
 * Creates the module's four Python exception classes lazily. Each accessor hands its own static
 * cell to make_type, which builds the class with PyErr_NewExceptionWithDoc on the first call and
 * returns the cached pointer on every later call. ModelingError and the two protobuf errors derive
 * from Exception, while InterpreterError derives from RuntimeError so Python code catching
 * RuntimeError also sees it. The returned references are borrowed from the cells, which keep them
 * for the process lifetime.
 */
#include "error/exception_types_py.hpp"

namespace orv::py {

namespace {

// Returns the cached type when the cell is already set. Otherwise it creates the type, or returns
// null with a RuntimeError set.
PyObject* make_type(PyObject*& cell, const char* qualified_name, const char* doc, PyObject* base) {
  if (cell != nullptr) return cell;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified_name, doc, base, nullptr);
  if (type == nullptr) {
    // Replaces whatever error PyErr_NewExceptionWithDoc left with a single fixed message.
    PyErr_SetString(PyExc_RuntimeError, "Failed to initialize new exception type.");
    return nullptr;
  }
  // If the cell was filled while the type was being created, the cached one wins and the new type
  // is released, so each cell holds exactly one type.
  if (cell == nullptr) {
    cell = type;  // kept for the life of the process
  } else {
    Py_DECREF(type);
  }
  return cell;
}

PyObject* g_modeling = nullptr;
PyObject* g_interpreter = nullptr;
PyObject* g_serialization = nullptr;
PyObject* g_deserialization = nullptr;

}  // namespace

PyObject* modeling_error_type() {
  return make_type(g_modeling, "orvalis.ModelingError", "Error while creating a model.", PyExc_Exception);
}
PyObject* interpreter_error_type() {
  return make_type(g_interpreter, "orvalis.InterpreterError", "Error while interpreting the model.",
                   PyExc_RuntimeError);
}
PyObject* protobuf_serialization_error_type() {
  return make_type(g_serialization, "orvalis.ProtobufSerializationError", "Failed to encode the object to a buffer.",
                   PyExc_Exception);
}
PyObject* protobuf_deserialization_error_type() {
  return make_type(g_deserialization, "orvalis.ProtobufDeserializationError",
                   "Failed to decode the buffer to an instance.", PyExc_Exception);
}

}  // namespace orv::py
