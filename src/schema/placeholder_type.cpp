/*
 * Derives the schema type of a Placeholder and converts it and its data type to Python objects.
 * Also turns a float dimension into an exact unsigned integer.
 */
#include "schema/placeholder_type.hpp"

#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/display.hpp"
#include "util/float_cast.hpp"

namespace orv {

DataType placeholder_data_type(const Placeholder& p) { return p.dtype.value_or(DataType::Float); }

PlaceholderType placeholder_type_from_placeholder(const Placeholder& p) {
  PlaceholderType t;
  // A placeholder with ndim 0 is a scalar, whatever its shape or jagged flag.
  if (p.ndim == 0) {
    t.kind = PlaceholderType::Kind::Scalar;
    t.scalar = placeholder_data_type(p);
    return t;
  }
  ArraySchema& a = t.array;
  if (p.shape) {
    a.shape.emplace();
    a.shape->reserve(p.shape->size());
    for (const std::optional<Expression>& entry : *p.shape) {
      if (entry) {
        a.shape->push_back(check_dimension_expression(*entry));
      } else {
        a.shape->push_back(std::nullopt);
      }
    }
    // With a declared shape, dim counts the shape's entries and ndim is not read.
    a.dim = a.shape->size();
  } else {
    a.dim = p.ndim;
  }
  a.element = placeholder_data_type(p);
  t.kind = p.jagged ? PlaceholderType::Kind::JaggedArray : PlaceholderType::Kind::Array;
  return t;
}

py::Ref data_type_into_py(DataType t) { return py::new_object(data_type_class, t); }

py::Ref placeholder_type_into_py(const PlaceholderType& t) {
  if (t.kind == PlaceholderType::Kind::Scalar) return data_type_into_py(t.scalar);
  py::Ref dict = array_schema_into_py(t.array);
  // Any kind other than Array here is JaggedArray, since Scalar returned above.
  py::Ref constructor = py::from_string(t.kind == PlaceholderType::Kind::Array ? "array" : "jagged_array");
  py::check(PyDict_SetItemString(dict.get(), "constructor", constructor.get()));
  return dict;
}

std::uint64_t exact_integer_from_float(double x) {
  // Example: 3.0 gives 3, while 2.5, -1.0 or NaN fall through to the ModelingError.
  if (auto n = whole_u64_from_f64(x)) return *n;
  modeling_error("Expected an integer, but got " + number_text(NumericValue::floating(x)));
}

}  // namespace orv
