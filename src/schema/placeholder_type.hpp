#pragma once
// The kind of value a placeholder takes in instance data: a scalar, a dense array or a
// jagged array, with its element type.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <variant>

#include "binding/ref.hpp"
#include "model/expression/tree.hpp"
#include "schema/array.hpp"

namespace orv {

struct PlaceholderType {
  enum class Kind : std::uint8_t { Array = 0, JaggedArray = 1, Scalar = 2 };
  Kind kind = Kind::Scalar;
  ArraySchema array;                       // Array and JaggedArray
  DataType scalar = DataType::Float;       // Scalar
};

// A placeholder without a declared data type holds floats.
DataType placeholder_data_type(const Placeholder& p);

// ModelingError of the first shape entry that is no valid dimension expression.
PlaceholderType placeholder_type_from_placeholder(const Placeholder& p);

// A new DataType object.
py::Ref data_type_into_py(DataType t);
// A DataType for a scalar; the array dict with "constructor": "array" or "jagged_array".
py::Ref placeholder_type_into_py(const PlaceholderType& t);

// The whole number x from 0 to 2^64 - 1 (-0.0 gives 0); ModelingError
// "Expected an integer, but got <x>" otherwise.
std::uint64_t exact_integer_from_float(double x);

}  // namespace orv
