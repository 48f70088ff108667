#pragma once
// The schema of an array placeholder: its shape (when declared), number of dimensions and
// element type.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "binding/ref.hpp"
#include "model/expression/tree.hpp"

namespace orv {

struct ArraySchema {
  // Absent without a declared shape; an absent entry is an axis of open length.
  std::optional<std::vector<std::optional<Expression>>> shape;
  std::uint64_t dim = 0;
  DataType element = DataType::Float;
};

// {"element": DataType, "dim": int, "shape": None or [expression or None, ...]}.
py::Ref array_schema_into_py(const ArraySchema& a);

}  // namespace orv
