#include "binding/boundary.hpp"

#include <string>

namespace orv::py {

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const Error& e) {
    restore_error(e);
  } catch (const PythonError& e) {
    e.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "internal error");
  }
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "internal error without an exception");
}

}  // namespace orv::py
