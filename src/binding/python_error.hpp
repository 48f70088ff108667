#pragma once
// Error values on the Python side. Every failure inside the module is a C++ exception of one
// of two kinds:
//  - Error (error/error.hpp): a pending error, a kind and an optional text; the Python
//    exception object is only made here, when it reaches the boundary.
//  - PythonError: an exception that Python raised during a call into it, captured unchanged.
// The boundary (binding/boundary.hpp) turns either into the Python error indicator.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <string>

#include "error/error.hpp"

namespace orv::py {

// The Python class of an error kind (creating the module's own types on first use).
PyObject* exception_type(ErrorKind kind);

// Sets the Python error indicator from an error value.
void restore_error(const Error& e);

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

// The text "Name: message" of an exception, as the binding layer shows nested errors.
std::string describe_exception(PyObject* exc);

// The text of the exception being handled, for readers that list why each attempt failed:
// "Name: message" of an error value; of a Python exception, its text followed by
// ", caused by Name: message" for each of its causes. Any other exception propagates.
std::string current_error_chain();

}  // namespace orv::py
