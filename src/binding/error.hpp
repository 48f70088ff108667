#pragma once
// Error values. Every failure inside the module is a C++ exception of one of two kinds:
//  - Error: a pending error, an exception class and an optional text; the Python exception
//    object is only made when it reaches the boundary.
//  - PythonError: an exception that Python raised during a call into it, captured unchanged.
// The boundary (binding/boundary.hpp) turns either into the Python error indicator.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <optional>
#include <string>

namespace orv::py {

enum class Exc : unsigned char {
  ModelingError,
  InterpreterError,
  ProtobufSerializationError,
  ProtobufDeserializationError,
  TypeError,
  ValueError,
  IndexError,
  KeyError,
  ZeroDivisionError,
  AttributeError,
  StopIteration,
  RuntimeError,
  OverflowError,
  SystemError,
  RecursionError,
  MemoryError,
  ImportError,
  OSError,
};

// The Python class of an exception kind (creating the module's own types on first use).
PyObject* exception_type(Exc kind);

class Error : public std::exception {
 public:
  Error(Exc kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  explicit Error(Exc kind) : kind_(kind) {}

  Exc kind() const noexcept { return kind_; }
  const std::optional<std::string>& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_ ? message_->c_str() : ""; }

  // Sets the Python error indicator from this error.
  void restore() const;

 private:
  Exc kind_;
  std::optional<std::string> message_;
};

// An exception raised by Python, fetched from the error indicator and held until restored.
class PythonError : public std::exception {
 public:
  // Takes the current Python exception; SystemError when none is set.
  static PythonError fetch();

  PythonError(const PythonError& o);
  PythonError(PythonError&& o) noexcept;
  PythonError& operator=(const PythonError&) = delete;
  ~PythonError() override;

  PyObject* value() const noexcept { return value_; }
  // True when the held exception's class is exactly `type` (not a subclass).
  bool is_exactly(PyObject* type) const noexcept;
  bool matches(PyObject* type) const noexcept;
  const char* what() const noexcept override { return "Python exception"; }

  // Sets the Python error indicator to the held exception (keeps a reference of its own).
  void restore() const;

 private:
  explicit PythonError(PyObject* value) : value_(value) {}
  PyObject* value_;  // owned; an exception instance
};

// Throws the current Python exception as a PythonError.
[[noreturn]] void throw_python_error();

// Checks a result of the C API: null means a Python exception is set.
inline PyObject* check(PyObject* o) {
  if (o == nullptr) throw_python_error();
  return o;
}
inline int check(int rc) {
  if (rc < 0) throw_python_error();
  return rc;
}

[[noreturn]] inline void raise(Exc kind, std::string message) { throw Error(kind, std::move(message)); }
[[noreturn]] inline void modeling_error(std::string message) { throw Error(Exc::ModelingError, std::move(message)); }
[[noreturn]] inline void type_error(std::string message) { throw Error(Exc::TypeError, std::move(message)); }

// The text "Name: message" of an exception, as the binding layer shows nested errors.
std::string describe_exception(PyObject* exc);

// True when the exception (either form) is exactly a TypeError.
bool is_exact_type_error(const Error& e);

}  // namespace orv::py
