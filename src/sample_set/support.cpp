/*
 * Out-of-line helpers declared in support.hpp: float text through the model's number formatting,
 * dict creation and item setting with error checks, and turning the exception being handled into
 * the cause of a new TypeError.
 */
#include "sample_set/support.hpp"

#include "model/expression/display.hpp"
#include "model/expression/numeric_value.hpp"

namespace orv::exp {

void append_float(std::string& out, double v) { out += number_text(NumericValue::floating(v)); }

void dict_set(PyObject* d, std::string_view key, py::Ref value) {
  py::Ref k = py::from_string(key);
  py::check(PyDict_SetItem(d, k.get(), value.get()));
}

py::Ref new_dict() { return py::Ref::check(PyDict_New()); }

py::PythonError current_error_as_python() {
  try {
    // Rethrowing inside the try lets each catch clause see the handled exception's real type; any
    // other kind leaves this function unchanged.
    throw;
  } catch (const Error& e) {
    py::restore_error(e);
    return py::PythonError::fetch();
  } catch (const py::PythonError& e) {
    return e;
  }
}

void raise_type_error_caused_by_current(const std::string& message) {
  py::PythonError cause = current_error_as_python();
  py::Ref text = py::from_string(message);
  py::Ref err = py::Ref::check(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  PyException_SetCause(err.get(), py::Ref::borrow(cause.value()).release());  // steals
  PyErr_SetObject(PyExc_TypeError, err.get());
  py::throw_python_error();
}

}  // namespace orv::exp
