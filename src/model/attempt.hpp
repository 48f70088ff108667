#pragma once
// Readers that try one form after another drop the failure of each attempt; running out of
// memory or stack is never mistaken for a form that does not fit.
#include <optional>

#include "binding/error.hpp"

namespace orv {

template <class F>
auto attempt(F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (const py::Error& e) {
    if (e.kind() == py::Exc::MemoryError || e.kind() == py::Exc::RecursionError) throw;
  } catch (const py::PythonError& e) {
    if (e.matches(PyExc_MemoryError) || e.matches(PyExc_RecursionError)) throw;
  }
  return std::nullopt;
}

}  // namespace orv
