#pragma once
// Readers that try one form after another drop the failure of each attempt; running out of
// memory or stack is never mistaken for a form that does not fit.
#include <optional>

#include "binding/python_error.hpp"

namespace orv::py {

// Whether a failure is running out of memory or stack.
inline bool exhausted(const Error& e) {
  return e.kind() == ErrorKind::MemoryError || e.kind() == ErrorKind::RecursionError;
}
inline bool exhausted(const PythonError& e) {
  return e.matches(PyExc_MemoryError) || e.matches(PyExc_RecursionError);
}

template <class F>
auto attempt(F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (const Error& e) {
    if (exhausted(e)) throw;
  } catch (const PythonError& e) {
    if (exhausted(e)) throw;
  }
  return std::nullopt;
}

}  // namespace orv::py
