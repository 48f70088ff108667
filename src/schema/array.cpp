/*
 * Converts an ArraySchema into the Python dict used for schema output: the element type, the
 * number of dimensions, and the shape. The shape is None when undeclared and otherwise a list with
 * one slot per axis.
 */
#include "schema/array.hpp"

#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "model/expression/conversion_py.hpp"
#include "schema/placeholder_type.hpp"

namespace orv {

py::Ref array_schema_into_py(const ArraySchema& a) {
  py::Ref dict = py::Ref::check(PyDict_New());
  py::Ref element = data_type_into_py(a.element);
  py::check(PyDict_SetItemString(dict.get(), "element", element.get()));
  py::Ref dim = py::from_u64(a.dim);
  py::check(PyDict_SetItemString(dict.get(), "dim", dim.get()));
  py::Ref shape;
  if (!a.shape) {
    shape = py::none();
  } else {
    shape = py::new_list(a.shape->size());
    for (std::size_t i = 0; i < a.shape->size(); ++i) {
      const std::optional<Expression>& entry = (*a.shape)[i];
      // An open axis stays None but keeps its slot, so the list length matches the axis count.
      py::list_set(shape, i, entry ? expression_into_py(*entry) : py::none());
    }
  }
  py::check(PyDict_SetItemString(dict.get(), "shape", shape.get()));
  return dict;
}

}  // namespace orv
