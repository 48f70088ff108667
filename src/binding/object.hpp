#pragma once
// Instances: every Python object of the module holds one record by value plus a borrow flag.
// Readers take a shared borrow for the length of a call, writers an exclusive one; a
// conflicting borrow is refused with RuntimeError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <concepts>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "binding/ref.hpp"
#include "util/stack_guard.hpp"

namespace orv::py {

template <class R>
struct Object {
  PyObject_HEAD
  Py_ssize_t borrow;  // > 0: shared borrows; -1: exclusively borrowed
  R rec;
};

template <class R>
void dealloc_object(PyObject* o) {
  PyTypeObject* tp = Py_TYPE(o);
  {
    EntryScope entry;  // the release may walk a stack that is not the thread's own
    reinterpret_cast<Object<R>*>(o)->rec.~R();
  }
  tp->tp_free(o);
  Py_DECREF(tp);
}

// A record that holds Python references, which may close a reference cycle through the
// instance. Its type provides, next to it:
//   int visit_python_refs(const R&, visitproc, void*)  Py_VISIT on every reference held;
//   void clear_python_refs(R&)                         drops them, leaving a usable record.
template <class R>
concept HoldsPythonRefs = requires(const R& held, R& cleared, visitproc visit, void* arg) {
  { visit_python_refs(held, visit, arg) } -> std::same_as<int>;
  clear_python_refs(cleared);
};

template <class R>
int traverse_object(PyObject* o, visitproc visit, void* arg) {
  // Instances of heap types own a reference to their type.
  Py_VISIT(Py_TYPE(o));
  return visit_python_refs(std::as_const(reinterpret_cast<Object<R>*>(o)->rec), visit, arg);
}

template <class R>
int clear_object(PyObject* o) {
  EntryScope entry;
  clear_python_refs(reinterpret_cast<Object<R>*>(o)->rec);
  return 0;
}

template <class R>
void dealloc_collected_object(PyObject* o) {
  // Out of the collector's lists before the record goes.
  PyObject_GC_UnTrack(o);
  dealloc_object<R>(o);
}

// Marks a class whose instances take part in cycle collection.
struct CycleCollected {};
inline constexpr CycleCollected cycle_collected{};

// A ClassSpec that knows the record type of its instances.
template <class R>
struct Class : ClassSpec {
  using Record = R;
  constexpr Class(const char* name_, const char* module_, const char* text_signature_, const char* docstring_,
                  bool mapping_style_ = true, bool sequence_style_ = false)
      : ClassSpec(name_, module_, text_signature_, docstring_, static_cast<Py_ssize_t>(sizeof(Object<R>)),
                  &dealloc_object<R>, mapping_style_, sequence_style_) {}
  constexpr Class(CycleCollected, const char* name_, const char* module_, const char* text_signature_,
                  const char* docstring_, bool mapping_style_ = true, bool sequence_style_ = false)
    requires HoldsPythonRefs<R>
      : ClassSpec(name_, module_, text_signature_, docstring_, static_cast<Py_ssize_t>(sizeof(Object<R>)),
                  &dealloc_collected_object<R>, mapping_style_, sequence_style_, &traverse_object<R>,
                  &clear_object<R>) {}
};

template <class R>
inline Object<R>* as_object(PyObject* o) {
  return reinterpret_cast<Object<R>*>(o);
}

// Allocates an instance of `type` holding `rec`. Returns a new reference; throws on failure.
template <class R>
Ref new_instance(PyTypeObject* type, R&& rec) {
  PyObject* o = type->tp_alloc(type, 0);
  if (o == nullptr) throw_python_error();
  // The collector may not look into a record that is still being built.
  const bool collected = PyType_IS_GC(type);
  if (collected) PyObject_GC_UnTrack(o);
  auto* obj = as_object<std::decay_t<R>>(o);
  obj->borrow = 0;
  try {
    new (&obj->rec) std::decay_t<R>(std::forward<R>(rec));
  } catch (...) {
    // The record was never built; free the shell without running its destructor.
    type->tp_free(o);
    Py_DECREF(type);
    throw;
  }
  if (collected) PyObject_GC_Track(o);
  return Ref::steal(o);
}

template <class R, class V>
Ref new_object(Class<R>& cls, V&& rec) {
  return new_instance<R>(class_type(cls), R(std::forward<V>(rec)));
}

template <class R>
bool is_instance(PyObject* o, Class<R>& cls) {
  PyTypeObject* tp = cls.type != nullptr ? cls.type : class_type(cls);
  return Py_TYPE(o) == tp || PyType_IsSubtype(Py_TYPE(o), tp);
}

// ---------------------------------------------------------------------------------------------
// Borrows.

template <class R>
class SharedBorrow {
 public:
  explicit SharedBorrow(Object<R>* o) : o_(o) { ++o_->borrow; }
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow(SharedBorrow&& b) noexcept : o_(std::exchange(b.o_, nullptr)) {}
  ~SharedBorrow() {
    if (o_ != nullptr) --o_->borrow;
  }
  const R& operator*() const { return o_->rec; }
  const R* operator->() const { return &o_->rec; }
  PyObject* object() const { return reinterpret_cast<PyObject*>(o_); }

 private:
  Object<R>* o_;
};

template <class R>
class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(Object<R>* o) : o_(o) { o_->borrow = -1; }
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() { o_->borrow = 0; }
  R& operator*() const { return o_->rec; }
  R* operator->() const { return &o_->rec; }

 private:
  Object<R>* o_;
};

// Borrows the receiver of a method whose class is known; refuses a conflicting borrow.
template <class R>
SharedBorrow<R> borrow(PyObject* self) {
  auto* o = as_object<R>(self);
  if (o->borrow < 0) raise(ErrorKind::RuntimeError, "Already mutably borrowed");
  return SharedBorrow<R>(o);
}
template <class R>
ExclusiveBorrow<R> borrow_mut(PyObject* self) {
  auto* o = as_object<R>(self);
  if (o->borrow != 0) raise(ErrorKind::RuntimeError, "Already borrowed");
  return ExclusiveBorrow<R>(o);
}

// A shared borrow when `o` is an instance of `cls` that is not exclusively borrowed.
template <class R>
std::optional<SharedBorrow<R>> try_borrow(PyObject* o, Class<R>& cls) {
  if (!is_instance(o, cls)) return std::nullopt;
  auto* obj = as_object<R>(o);
  if (obj->borrow < 0) return std::nullopt;
  return SharedBorrow<R>(obj);
}

// A copy of the record of an instance of `cls`; the binding layer's errors otherwise.
template <class R>
R extract(PyObject* o, Class<R>& cls) {
  if (!is_instance(o, cls)) cannot_convert(o, cls.name);
  auto* obj = as_object<R>(o);
  if (obj->borrow < 0) raise(ErrorKind::RuntimeError, "Already mutably borrowed");
  return obj->rec;
}

template <class R>
std::optional<R> try_extract(PyObject* o, Class<R>& cls) {
  if (auto b = try_borrow(o, cls)) return **b;
  return std::nullopt;
}

}  // namespace orv::py
