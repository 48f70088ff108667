/*
 * Converts Python objects into forall entries and lists, and lists back into Python. The try_
 * readers return an empty optional instead of raising. Each throwing step, whether extraction,
 * condition conversion or forall_list_new validation, runs under py::attempt, and an empty result
 * ends that reading. The extract_ functions turn an empty result into a single TypeError. A value
 * is first read as one entry, then as a sequence of entries.
 */
#include "binding/attempt.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/element_py.hpp"
#include "model/forall.hpp"
#include "model/model_py.hpp"

namespace orv {

namespace {

// Accepts a bare Element, which has no condition, or a 2-tuple whose first item is an Element and
// whose second is None or a value condition_from_py accepts. Tuples of any other size give an
// empty result.
std::optional<ConditionalIndex> try_conditional_index(PyObject* obj) {
  if (py::is_instance(obj, element_class)) {
    if (auto e = py::attempt([&] { return extract_element(obj); })) return ConditionalIndex{std::move(*e), std::nullopt};
    return std::nullopt;
  }
  // PyTuple_GET_ITEM does no bounds check, so the exact size 2 must be confirmed before items 0
  // and 1 are read.
  if (!PyTuple_Check(obj) || PyTuple_GET_SIZE(obj) != 2) return std::nullopt;
  PyObject* first = PyTuple_GET_ITEM(obj, 0);
  PyObject* second = PyTuple_GET_ITEM(obj, 1);
  if (!py::is_instance(first, element_class)) return std::nullopt;
  auto element = py::attempt([&] { return extract_element(first); });
  if (!element) return std::nullopt;
  if (second == Py_None) return ConditionalIndex{std::move(*element), std::nullopt};
  auto cond = py::attempt([&] { return condition_from_py(second); });
  if (!cond) return std::nullopt;
  return ConditionalIndex{std::move(*element), std::move(*cond)};
}

std::optional<ForallList> try_forall_list(PyObject* obj) {
  // The single-entry reading comes first, so (Element, condition) is one entry and not a sequence
  // of two items. If forall_list_new rejects that one entry, for example because its condition
  // uses another element, the sequence reading is tried next.
  if (auto entry = try_conditional_index(obj)) {
    std::vector<ConditionalIndex> one;
    one.push_back(std::move(*entry));
    if (auto list = py::attempt([&] { return forall_list_new(std::move(one)); })) return list;
  }
  // Strings are sequences, so they are excluded explicitly before the sequence reading.
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) return std::nullopt;
  auto entries = py::attempt([&] {
    // Each item must itself be a single entry; a nested sequence makes the whole reading fail.
    return py::to_vec_of<ConditionalIndex>(obj, [](PyObject* item) {
      auto entry = try_conditional_index(item);
      if (!entry) type_error("not a forall entry");  // abandons this reading
      return std::move(*entry);
    });
  });
  if (!entries) return std::nullopt;
  // Duplicate and scope errors also become an empty result here, so the caller sees only the
  // generic TypeError.
  return py::attempt([&] { return forall_list_new(std::move(*entries)); });
}

}  // namespace

ConditionalIndex extract_conditional_index(PyObject* obj) {
  if (auto entry = try_conditional_index(obj)) return std::move(*entry);
  // Nothing follows this call, so every failure path ends in the TypeError it raises.
  type_error("failed to create a forall object");
}

ForallList extract_forall_list(PyObject* obj) {
  if (auto list = try_forall_list(obj)) return std::move(*list);
  type_error("failed to create a forall list object");
}

py::Ref forall_list_into_py(const ForallList& forall) {
  // The list is sized up front and every slot is filled in forall order.
  py::Ref list = py::new_list(forall.size());
  for (std::size_t i = 0; i < forall.size(); ++i)
    py::list_set(list, i, conditional_element_into_py(forall[i].element, forall[i].condition));
  return list;
}

}  // namespace orv
