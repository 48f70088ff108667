#pragma once
// Instances: every Python object of the module holds one record by value plus a borrow flag.
// Readers take a shared borrow for the length of a call, writers an exclusive one; a
// conflicting borrow is refused with RuntimeError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/error.hpp"
#include "binding/ref.hpp"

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
  reinterpret_cast<Object<R>*>(o)->rec.~R();
  tp->tp_free(o);
  Py_DECREF(tp);
}

// A ClassSpec that knows the record type of its instances.
template <class R>
struct Class : ClassSpec {
  using Record = R;
  constexpr Class(const char* name_, const char* module_, const char* text_signature_, const char* docstring_,
                  bool mapping_style_ = true, bool sequence_style_ = false)
      : ClassSpec(name_, module_, text_signature_, docstring_, static_cast<Py_ssize_t>(sizeof(Object<R>)),
                  &dealloc_object<R>, mapping_style_, sequence_style_) {}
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
  if (o->borrow < 0) raise(Exc::RuntimeError, "Already mutably borrowed");
  return SharedBorrow<R>(o);
}
template <class R>
ExclusiveBorrow<R> borrow_mut(PyObject* self) {
  auto* o = as_object<R>(self);
  if (o->borrow != 0) raise(Exc::RuntimeError, "Already borrowed");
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
  if (obj->borrow < 0) raise(Exc::RuntimeError, "Already mutably borrowed");
  return obj->rec;
}

template <class R>
std::optional<R> try_extract(PyObject* o, Class<R>& cls) {
  if (auto b = try_borrow(o, cls)) return **b;
  return std::nullopt;
}

}  // namespace orv::py
