#pragma once
// Declarative argument extraction for METH_FASTCALL | METH_KEYWORDS callables and
// constructors, with CPython's wording for count and keyword errors, and the rewording of
// conversion failures as "argument '<name>': ...".
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>

#include "binding/python_error.hpp"

namespace orv::py {

struct Param {
  const char* name;
  bool required = true;
  bool keyword_only = false;
};

inline constexpr Param required(const char* name) { return Param{name, true, false}; }
inline constexpr Param optional(const char* name) { return Param{name, false, false}; }
inline constexpr Param kw_required(const char* name) { return Param{name, true, true}; }
inline constexpr Param kw_optional(const char* name) { return Param{name, false, true}; }

// The name shown in argument errors: "f" for a function, "Class.method" for a method,
// "Class.__new__" for a constructor.
struct Signature {
  const char* display_name;
  std::span<const Param> params;
};

// Fills out[i] with a borrowed reference for each parameter, or null when absent.
void parse_fastcall(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
void parse_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

template <std::size_t N>
struct Parsed {
  std::array<PyObject*, N> values{};
  PyObject* operator[](std::size_t i) const { return values[i]; }
  // Present and not None.
  bool given(std::size_t i) const { return values[i] != nullptr && values[i] != Py_None; }
};

template <std::size_t N>
Parsed<N> parse(const char* display_name, const Param (&params)[N], PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) {
  Parsed<N> p;
  parse_fastcall(Signature{display_name, std::span<const Param>(params, N)}, args, nargs, kwnames, p.values.data());
  return p;
}

template <std::size_t N>
Parsed<N> parse_new(const char* display_name, const Param (&params)[N], PyObject* args, PyObject* kwargs) {
  Parsed<N> p;
  parse_tuple(Signature{display_name, std::span<const Param>(params, N)}, args, kwargs, p.values.data());
  return p;
}

// For functions without parameters: refuses any argument.
void parse_none(const char* display_name, Py_ssize_t nargs, PyObject* kwnames);

// Replaces an exact TypeError by "argument '<name>': <text>", keeping its cause.
[[noreturn]] void reword_argument_error(const char* name, const Error& e);
[[noreturn]] void reword_argument_error(const char* name, const PythonError& e);

// Runs a conversion of a declared parameter, rewording an exact TypeError.
template <class F>
auto convert_arg(const char* name, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::TypeError) reword_argument_error(name, e);
    throw;
  } catch (const PythonError& e) {
    if (e.is_exactly(PyExc_TypeError)) reword_argument_error(name, e);
    throw;
  }
}

}  // namespace orv::py
