/*
 * Maps error kinds to Python classes and moves errors between C++ exceptions and the Python error
 * indicator. restore_error builds an exception from an Error, PythonError::fetch takes the current
 * exception out of the indicator, and PythonError::restore puts one back. describe_exception and
 * current_error_chain turn an exception into one line of text, following cause links for at most
 * kMaxCauses steps.
 */
#include "binding/python_error.hpp"

#include "binding/ref.hpp"
#include "error/exception_types_py.hpp"

namespace orv::py {

PyObject* exception_type(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ModelingError: return modeling_error_type();
    case ErrorKind::InterpreterError: return interpreter_error_type();
    case ErrorKind::ProtobufSerializationError: return protobuf_serialization_error_type();
    case ErrorKind::ProtobufDeserializationError: return protobuf_deserialization_error_type();
    case ErrorKind::TypeError: return PyExc_TypeError;
    case ErrorKind::ValueError: return PyExc_ValueError;
    case ErrorKind::IndexError: return PyExc_IndexError;
    case ErrorKind::KeyError: return PyExc_KeyError;
    case ErrorKind::ZeroDivisionError: return PyExc_ZeroDivisionError;
    case ErrorKind::AttributeError: return PyExc_AttributeError;
    case ErrorKind::StopIteration: return PyExc_StopIteration;
    case ErrorKind::RuntimeError: return PyExc_RuntimeError;
    case ErrorKind::OverflowError: return PyExc_OverflowError;
    case ErrorKind::SystemError: return PyExc_SystemError;
    case ErrorKind::RecursionError: return PyExc_RecursionError;
    case ErrorKind::MemoryError: return PyExc_MemoryError;
    case ErrorKind::ImportError: return PyExc_ImportError;
    case ErrorKind::OSError: return PyExc_OSError;
  }
  // Reached only by a value outside the enum's named kinds, since the switch returns for each
  // named one.
  return PyExc_SystemError;
}

void restore_error(const Error& e) {
  PyObject* type = exception_type(e.kind());
  if (type == nullptr) return;  // creating the type failed; its error is set
  const std::optional<std::string>& message = e.message();
  // A MemoryError without text goes through PyErr_NoMemory instead of calling the class.
  if (e.kind() == ErrorKind::MemoryError && !message) {
    PyErr_NoMemory();
    return;
  }
  if (!message) {
    PyErr_SetNone(type);
    return;
  }
  PyObject* text = PyUnicode_FromStringAndSize(message->data(), static_cast<Py_ssize_t>(message->size()));
  // When making the text or the instance fails, that failure's own error is left set in place of
  // this one.
  if (text == nullptr) return;
  // Always one argument, the text itself (KeyError and StopIteration included).
  PyObject* exc = PyObject_CallOneArg(type, text);
  Py_DECREF(text);
  if (exc == nullptr) return;
  // The value is already an instance of type, so it is set as it is.
  PyErr_SetObject(type, exc);
  Py_DECREF(exc);
}

PythonError PythonError::fetch() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  // With nothing set, a SystemError is made in its place; if even that call fails, the error it
  // raised is fetched and held instead.
  if (type == nullptr) {
    Py_XDECREF(value);
    Py_XDECREF(tb);
    PyObject* exc = PyObject_CallOneArg(PyExc_SystemError,
                                        Ref::steal(PyUnicode_FromString("attempted to fetch exception but none was set")).get());
    if (exc == nullptr) {
      PyErr_Fetch(&type, &value, &tb);
      PyErr_NormalizeException(&type, &value, &tb);
      Py_XDECREF(type);
      Py_XDECREF(tb);
      return PythonError(value);
    }
    return PythonError(exc);
  }
  // Normalizing turns a lazily given value into an instance of its type, so the held value is an
  // exception instance. The traceback is attached to that instance because only the value is kept.
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return PythonError(value);
}

PythonError::PythonError(const PythonError& o) : std::exception(o), value_(o.value_) { Py_XINCREF(value_); }
// The moved-from object is left null, which the destructor, restore and the checks all accept.
PythonError::PythonError(PythonError&& o) noexcept : std::exception(o), value_(o.value_) { o.value_ = nullptr; }
PythonError::~PythonError() { Py_XDECREF(value_); }

bool PythonError::is_exactly(PyObject* type) const noexcept {
  return value_ != nullptr && reinterpret_cast<PyObject*>(Py_TYPE(value_)) == type;
}
bool PythonError::matches(PyObject* type) const noexcept {
  return value_ != nullptr && PyErr_GivenExceptionMatches(value_, type);
}

void PythonError::restore() const {
  if (value_ == nullptr) {
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return;
  }
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value_));
  Py_INCREF(type);
  Py_INCREF(value_);
  // PyErr_Restore takes over all three references: the two increments above, and the new reference
  // (or null) from PyException_GetTraceback.
  PyErr_Restore(type, value_, PyException_GetTraceback(value_));
}

void throw_python_error() { throw PythonError::fetch(); }

namespace {

constexpr int kMaxCauses = 64;  // a cycle of causes must not loop forever

// A class's name without its module: "TypeError", "ModelingError".
std::string short_type_name(PyTypeObject* type) {
  std::string name = type->tp_name;
  // "a.b.Name" becomes "Name"; a name without a dot, such as "TypeError", is kept whole.
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  return name;
}

}  // namespace

std::string describe_exception(PyObject* exc) {
  std::string out = short_type_name(Py_TYPE(exc));
  PyObject* s = PyObject_Str(exc);
  // str() failures are cleared so that describing an exception never leaves a new error set.
  if (s == nullptr) {
    PyErr_Clear();
    return out + ": <exception str() failed>";
  }
  Py_ssize_t n = 0;
  const char* text = PyUnicode_AsUTF8AndSize(s, &n);
  if (text == nullptr) {
    PyErr_Clear();
    Py_DECREF(s);
    return out + ": <exception str() failed>";
  }
  out.append(": ").append(text, static_cast<std::size_t>(n));
  Py_DECREF(s);
  return out;
}

std::string current_error_chain() {
  try {
    // Rethrows the exception being handled, so this must only be called from inside a catch block.
    throw;
  } catch (const Error& e) {
    PyObject* type = exception_type(e.kind());
    std::string name = "Exception";
    if (type == nullptr) {
      // Creating the module's class failed; its error is cleared and the generic name "Exception"
      // is used.
      PyErr_Clear();
    } else {
      name = short_type_name(reinterpret_cast<PyTypeObject*>(type));
    }
    return name + ": " + e.message().value_or("");
  } catch (const PythonError& e) {
    std::string out = describe_exception(e.value());
    Ref cause = Ref::steal(PyException_GetCause(e.value()));
    // For A caused by B caused by C, the result is "A: a, caused by B: b, caused by C: c".
    for (int n = 0; cause && n < kMaxCauses; ++n) {
      out += ", caused by " + describe_exception(cause.get());
      cause = Ref::steal(PyException_GetCause(cause.get()));
    }
    return out;
  }
}

}  // namespace orv::py
