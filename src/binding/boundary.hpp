#pragma once
// Folder `binding/`: our layer on the CPython C API: owned references, conversions, argument
// parsing, the error boundary, the class registry, NumPy's C API and list helpers. Uses error/ and
// util/.
//
// The error boundary: entry points run their bodies under guard(), which readies a thread for
// C++ exceptions at its first call, turns every C++ exception into the Python error indicator and
// scopes what the call learns of a stack that is not the thread's own (EntryScope); the
// trampolines adapt plain C++ functions to the C signatures Python calls.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>

#include "binding/python_error.hpp"
#include "binding/ref.hpp"
#include "util/stack_guard.hpp"

namespace orv::py {

// Sets the Python error indicator from the exception being handled.
void set_error_from_current_exception() noexcept;

namespace detail {
// Whether this thread has what throwing a C++ exception needs. Initial-exec: one load, and
// glibc places it at load time instead of allocating it on the thread's first call.
extern thread_local constinit bool t_thread_ready [[gnu::tls_model("initial-exec")]];
bool prepare_thread() noexcept;
}  // namespace detail

// False, with MemoryError set, when the thread cannot be readied for exceptions.
inline bool thread_ready() noexcept { return detail::t_thread_ready || detail::prepare_thread(); }

template <class F>
PyObject* guard(F&& body) noexcept {
  if (!thread_ready()) [[unlikely]]
    return nullptr;
  EntryScope entry;
  try {
    return body().release();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

template <class F>
int guard_int(F&& body) noexcept {
  if (!thread_ready()) [[unlikely]]
    return -1;
  EntryScope entry;
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return -1;
  }
}

using FastFn = Ref (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
using NewFn = Ref (*)(PyTypeObject* type, PyObject* args, PyObject* kwargs);
using UnaryFn = Ref (*)(PyObject* self);
using BinaryFn = Ref (*)(PyObject* a, PyObject* b);
using TernaryFn = Ref (*)(PyObject* a, PyObject* b, PyObject* c);
using RichFn = Ref (*)(PyObject* a, PyObject* b, int op);
using InquiryFn = int (*)(PyObject* self);  // may throw; returns 0 or 1
using SetFn = void (*)(PyObject* self, PyObject* value);  // value is never null
using LenFn = Py_ssize_t (*)(PyObject* self);

template <FastFn F>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guard([&] { return F(self, args, nargs, kwnames); });
}
template <NewFn F>
PyObject* new_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return guard([&] { return F(type, args, kwargs); });
}
template <UnaryFn F>
PyObject* unary_slot(PyObject* self) noexcept {
  return guard([&] { return F(self); });
}
template <BinaryFn F>
PyObject* binary_slot(PyObject* a, PyObject* b) noexcept {
  return guard([&] { return F(a, b); });
}
template <TernaryFn F>
PyObject* ternary_slot(PyObject* a, PyObject* b, PyObject* c) noexcept {
  return guard([&] { return F(a, b, c); });
}
template <RichFn F>
PyObject* richcompare_slot(PyObject* a, PyObject* b, int op) noexcept {
  return guard([&] { return F(a, b, op); });
}
template <InquiryFn F>
int inquiry_slot(PyObject* self) noexcept {
  return guard_int([&] { return F(self); });
}
template <LenFn F>
Py_ssize_t len_slot(PyObject* self) noexcept {
  if (!thread_ready()) [[unlikely]]
    return -1;
  EntryScope entry;
  try {
    return F(self);
  } catch (...) {
    set_error_from_current_exception();
    return -1;
  }
}
template <UnaryFn F>
PyObject* getter_slot(PyObject* self, void*) noexcept {
  return guard([&] { return F(self); });
}
template <SetFn F>
int setter_slot(PyObject* self, PyObject* value, void*) noexcept {
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  return guard_int([&] {
    F(self, value);
    return 0;
  });
}

// A method entry: `doc` is the full documentation text ("name($self, ...)\n--\n\n...").
template <FastFn F>
PyMethodDef method_def(const char* name, const char* doc, int extra_flags = 0) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall<F>)),
                     METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}

inline Ref none() { return Ref::borrow(Py_None); }
inline Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }
inline Ref boolean(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

}  // namespace orv::py
