/*
 * Converts the index argument of sum and prod into an Index. index_from_py tries a single item
 * before a sequence of items, and a single item is tried as an Element before an (Element,
 * condition) tuple. Each failed attempt writes its reason into a string out-parameter rather than
 * raising. When every form fails, the reasons are nested into one TypeError that follows the
 * variant structure Index, IndexItem, field.
 */
#include "model/expression/operator/reduction_op_py.hpp"

#include <string>

#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "binding/object.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"

namespace orv {

// ---------------------------------------------------------------------------------------------
// Extraction of the index argument. Each form is tried in turn; when none fits, the TypeError
// lists every attempt's error chain ("Class: message, caused by Class: message ...").

namespace {

// For field "Index::Single.0" and cause "TypeError: x", this gives "TypeError: failed to extract
// field Index::Single.0, caused by TypeError: x".
std::string field_error(const char* field, const std::string& cause) {
  return std::string("TypeError: failed to extract field ") + field + ", caused by " + cause;
}

// A copy of an Element object's record; otherwise `chain` says why not.
std::optional<Element> try_element(PyObject* o, std::string& chain) {
  if (!py::is_instance(o, element_class)) {
    chain = "TypeError: '" + py::type_name(o) + "' object cannot be converted to 'Element'";
    return std::nullopt;
  }
  auto* obj = py::as_object<Element>(o);
  // A negative borrow count marks an active mutable borrow, so the record is not read.
  if (obj->borrow < 0) {
    chain = "RuntimeError: Already mutably borrowed";
    return std::nullopt;
  }
  return obj->rec;
}

// An (Element, condition) tuple; otherwise `chain` says why not.
std::optional<IndexItem> try_conditional_element(PyObject* o, std::string& chain) {
  if (!PyTuple_Check(o)) {
    chain = "TypeError: '" + py::type_name(o) + "' object cannot be converted to 'PyTuple'";
    return std::nullopt;
  }
  // The length is checked first because PyTuple_GET_ITEM does no bounds checking.
  if (PyTuple_GET_SIZE(o) != 2) {
    chain = "ValueError: expected tuple of length 2, but got tuple of length " + std::to_string(PyTuple_GET_SIZE(o));
    return std::nullopt;
  }
  std::string element_chain;
  std::optional<Element> element = try_element(PyTuple_GET_ITEM(o, 0), element_chain);
  if (!element) {
    chain = field_error("IndexItem::ConditionalElement.0", element_chain);
    return std::nullopt;
  }
  // condition_from_py reports failure by throwing; the handler turns the pending Python error into
  // a chain string.
  try {
    return IndexItem{std::move(*element), condition_from_py(PyTuple_GET_ITEM(o, 1))};
  } catch (...) {
    chain = field_error("IndexItem::ConditionalElement.1", py::current_error_chain());
    return std::nullopt;
  }
}

// One index item; otherwise `error` is the message of the TypeError that refuses it.
std::optional<IndexItem> try_index_item(PyObject* o, std::string& error) {
  std::string element_chain;
  if (std::optional<Element> e = try_element(o, element_chain)) return IndexItem{std::move(*e), std::nullopt};
  std::string conditional_chain;
  if (std::optional<IndexItem> item = try_conditional_element(o, conditional_chain)) return item;
  error = "failed to extract enum IndexItem ('Element | ConditionalElement')\n- variant Element (Element): " +
          field_error("IndexItem::Element.0", element_chain) +
          "\n- variant ConditionalElement (ConditionalElement): " + conditional_chain;
  return std::nullopt;
}

// The items of a sequence argument; otherwise `chain` says why not.
std::optional<Index> try_index_sequence(PyObject* o, std::string& chain) {
  // A str is itself a sequence, so it is refused before iteration could read it character by
  // character.
  if (PyUnicode_Check(o)) {
    chain = "TypeError: Can't extract `str` to `Vec`";
    return std::nullopt;
  }
  if (!PySequence_Check(o)) {
    chain = "TypeError: '" + py::type_name(o) + "' object cannot be converted to 'Sequence'";
    return std::nullopt;
  }
  try {
    Index out;
    py::reserve_sequence(out, o);
    py::Ref it = py::Ref::check(PyObject_GetIter(o));
    // PyIter_Next returns null both at the end and on error; the PyErr_Occurred check after the
    // loop tells the two apart.
    while (PyObject* raw = PyIter_Next(it.get())) {
      py::Ref item = py::Ref::steal(raw);
      std::string error;
      std::optional<IndexItem> x = try_index_item(item.get(), error);
      // The first item that fails ends the conversion, and the items gathered so far are dropped.
      if (!x) {
        chain = "TypeError: " + error;
        return std::nullopt;
      }
      out.push_back(std::move(*x));
    }
    if (PyErr_Occurred()) py::throw_python_error();
    return out;
  } catch (const py::PythonError&) {
    chain = py::current_error_chain();
    return std::nullopt;
  }
}

}  // namespace

Index index_from_py(PyObject* obj) {
  std::string item_error;
  // Because the single form wins, a 2-tuple whose first slot is an Element and whose second
  // converts to a condition becomes one conditional item, never a sequence of two.
  if (std::optional<IndexItem> item = try_index_item(obj, item_error)) {
    Index one;
    one.push_back(std::move(*item));
    return one;
  }
  std::string sequence_chain;
  // An empty sequence succeeds here as an empty Index, which reduction_op_from_index then rejects.
  if (std::optional<Index> items = try_index_sequence(obj, sequence_chain)) return std::move(*items);
  // Both reasons are kept so the message shows why each form failed.
  type_error("failed to extract enum Index ('Single | Sequence')\n- variant Single (Single): " +
             field_error("Index::Single.0", "TypeError: " + item_error) +
             "\n- variant Sequence (Sequence): " + field_error("Index::Sequence.0", sequence_chain));
}

}  // namespace orv
