#pragma once
// Readers that try one form after another drop the failure of each attempt; running out of
// memory or stack is never mistaken for a form that does not fit.
#include <optional>

#include "binding/error.hpp"

namespace orv::py {

template <class F>
auto attempt(F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::MemoryError || e.kind() == ErrorKind::RecursionError) throw;
  } catch (const PythonError& e) {
    if (e.matches(PyExc_MemoryError) || e.matches(PyExc_RecursionError)) throw;
  }
  return std::nullopt;
}

}  // namespace orv::py
