// is_same: structural comparison of two model objects, or of two iterables of them position
// by position.
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/attempt.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/object.hpp"
#include "model/classes_py.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/structural.hpp"
#include "query/model_eq.hpp"
#include "query/model_object_py.hpp"

namespace orv {

namespace {

// Unsupported means no kind could read both objects; is_same then falls back to comparing them as
// iterables.
enum class SameResult { Different, Same, Unsupported };

// The answer when both objects are instances of `cls` that can be read; none otherwise. The
// records are compared in place: nothing here calls back into Python.
template <class R, class Eq>
std::optional<bool> compare_as(PyObject* a, PyObject* b, py::Class<R>& cls, Eq&& eq) {
  auto x = py::try_borrow(a, cls);
  if (!x) return std::nullopt;
  auto y = py::try_borrow(b, cls);
  if (!y) return std::nullopt;
  return eq(**x, **y);
}

// Unlike compare_as, the objects are converted by read and the converted values are compared. A
// read that fails is caught by py::attempt and gives none, so the caller tries the next kind.
template <class Read, class Eq>
std::optional<bool> compare_read(PyObject* a, PyObject* b, Read&& read, Eq&& eq) {
  auto x = py::attempt([&] { return read(a); });
  if (!x) return std::nullopt;
  auto y = py::attempt([&] { return read(b); });
  if (!y) return std::nullopt;
  return eq(*x, *y);
}

// The kinds are tried in this order, and the first one that reads both objects decides. A pair
// where only one object reads as a kind moves on to the next. A Problem against a Constraint, for
// instance, fails both compare_as calls and reaches the later kinds.
std::optional<bool> compare_kinds(PyObject* a, PyObject* b) {
  if (auto r = compare_as(a, b, problem_class,
                          [](const ProblemCell& x, const ProblemCell& y) { return problem_eq(x.problem, y.problem); }))
    return r;
  if (auto r = compare_as(a, b, constraint_class, constraint_eq)) return r;
  if (auto r = compare_as(a, b, custom_penalty_term_class, penalty_term_eq)) return r;
  if (auto r = compare_read(a, b, expression_from_py, expression_eq)) return r;
  if (auto r = compare_read(a, b, condition_from_py, condition_eq)) return r;
  if (auto r = compare_as(a, b, placeholder_class, placeholder_eq)) return r;
  if (auto r = compare_as(a, b, element_class, element_eq)) return r;
  if (auto r = compare_as(a, b, range_class, range_eq)) return r;
  // Within this loop a pair matches only when both objects borrow as the same one of the five
  // classes.
  for (py::Class<DecisionVar>* cls : {&binary_var_class, &integer_var_class, &continuous_var_class,
                                      &semi_integer_var_class, &semi_continuous_var_class})
    if (auto r = compare_as(a, b, *cls, decision_var_eq)) return r;
  if (auto r = compare_as(a, b, subscript_class, subscript_eq)) return r;
  return std::nullopt;
}

SameResult is_same_core(PyObject* a, PyObject* b) {
  auto r = compare_kinds(a, b);
  if (!r) return SameResult::Unsupported;
  return *r ? SameResult::Same : SameResult::Different;
}

// Raises when the recorded name is not UTF-8, as recorded_type_name does.
std::string type_of(PyObject* o) { return recorded_type_name(Py_TYPE(o)); }

// One step of an iterator: an item, the end, or the exception its iteration raised.
struct Step {
  py::Ref item;
  std::optional<py::PythonError> error;
  bool ended() const { return !item && !error; }
};

// PyIter_Next returns null both at the end and on failure, so PyErr_Occurred tells them apart.
// Fetching the error clears the indicator, which lets the other iterator be advanced before the
// error is rethrown.
Step next_of(PyObject* iterator) {
  Step s;
  s.item = py::Ref::steal(PyIter_Next(iterator));
  if (!s.item && PyErr_Occurred()) s.error.emplace(py::PythonError::fetch());
  return s;
}

py::Ref compare_iterables(PyObject* src_iter, PyObject* dst_iter) {
  // Both iterators advance on every round before either result is checked, and k counts the
  // position for the message. For [a, 1] against [a, 2], position 0 is Same and position 1 is
  // Different, giving False without reading further.
  for (std::size_t k = 0;; ++k) {
    Step a = next_of(src_iter);
    Step b = next_of(dst_iter);
    if (a.ended() && b.ended()) return py::boolean(true);
    if (b.ended()) type_error("Iterables were not of the same size, src is longer");
    if (a.ended()) type_error("Iterables were not of the same size, dst is longer");
    if (a.error) throw *a.error;
    if (b.error) throw *b.error;
    switch (is_same_core(a.item.get(), b.item.get())) {
      case SameResult::Same: continue;
      case SameResult::Different: return py::boolean(false);
      case SameResult::Unsupported:
        type_error("type at position " + std::to_string(k) + " of src, dst iterables (src[" + std::to_string(k) +
                   "] = " + type_of(a.item.get()) + ",  dst[i] = " + type_of(b.item.get()) +
                   ") differ or are unsupported");
    }
  }
}

// An iterator of the object, or none when it is not iterable.
py::Ref iterator_of(PyObject* o) {
  // A failure to get an iterator is dropped and gives an empty Ref.
  auto it = py::attempt([&] { return py::Ref::check(PyObject_GetIter(o)); });
  return it ? std::move(*it) : py::Ref();
}

py::Ref is_same(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("src"), py::required("dst")};
  auto a = py::parse("is_same", params, args, nargs, kwnames);
  PyObject* src = a[0];
  PyObject* dst = a[1];
  // The objects themselves are tried first, so a pair that reads as a model kind is never
  // iterated, even when it is iterable.
  switch (is_same_core(src, dst)) {
    case SameResult::Same: return py::boolean(true);
    case SameResult::Different: return py::boolean(false);
    case SameResult::Unsupported: break;
  }
  py::Ref src_iter = iterator_of(src);
  py::Ref dst_iter = iterator_of(dst);
  // When either side is not iterable, the message depends on whether the two types compare equal.
  // 1 against 2 reports an unsupported type, and 1 against 2.0 reports different types.
  if (!src_iter || !dst_iter) {
    const bool same_type = py::check(PyObject_RichCompareBool(reinterpret_cast<PyObject*>(Py_TYPE(src)),
                                                              reinterpret_cast<PyObject*>(Py_TYPE(dst)), Py_EQ)) != 0;
    if (same_type)
      type_error("Type of src (=" + type_of(src) + ") and/or dst (=" + type_of(dst) + ") not supported");
    type_error("the type of src (= " + type_of(src) + ") is different from the type of dst (= " + type_of(dst) +
               ")");
  }
  return compare_iterables(src_iter.get(), dst_iter.get());
}

const char* const is_same_doc =
    "is_same(src, dst)\n--\n\n"
    "Return true if `src` and `dst` are the same object defined by Orvalis's module.\n\n"
    "Args\n-----\n"
    "- `src`: An object defined by Orvalis's module, or an iterable of such objects.\n"
    "- `dst`: An object defined by Orvalis's module, or an iterable of such objects.\n\n"
    "Returns\n--------\n"
    "`bool`: True if `src` and `dst` are the same, otherwise False.\n\n"
    "Raises\n-------\n"
    "`TypeError`: Raises if `src` and `dst` are of different types that are not iterable, or if the\n"
    "function is called on a type that Orvalis's module does not define, such as `str`.\n\n"
    "Note\n-----\n"
    "The description and the LaTeX representation are not compared: two placeholders of the same\n"
    "name with different LaTeX representations are the same.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\", latex=\"\\\\alpha\")\n"
    ">>> ov.is_same(a, ov.Placeholder(\"a\"))\n"
    "True\n"
    ">>> ov.is_same([a, 1], [a, 2])\n"
    "False\n\n"
    "```\n";

PyMethodDef is_same_def = py::method_def<&is_same>("is_same", is_same_doc);
py::FunctionRegistrar is_same_registrar(py::ModuleId::Main, py::main_function_order(7), is_same_def);

}  // namespace

}  // namespace orv
