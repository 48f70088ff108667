#pragma once
// Placeholders: named parameters whose values come with the instance data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

// The record's constructor: ndim and shape must agree when both are given (ValueError);
// without either the placeholder is a scalar with an empty shape. Entries are not checked.
Placeholder placeholder_new(std::string name, std::optional<std::uint64_t> ndim,
                            std::optional<std::vector<std::optional<Expression>>> shape,
                            std::optional<DataType> dtype, bool jagged, OptString description, OptString latex);

// What the `shape` view shows for one axis: the checked entry, or the array length of the
// placeholder along that axis when the entry is unknown.
Expression placeholder_shape_item(const Placeholder& p, std::uint64_t axis, const std::optional<Expression>& entry);

// The length along `axis`, without LaTeX or description; ModelingError for a scalar or an
// axis out of bounds.
ArrayLength placeholder_len_at(Placeholder p, std::uint64_t axis);

// Subscripts checked first, then the scalar test, then the count; all ModelingError values.
Subscript subscript_placeholder(Placeholder p, std::vector<Expression> subscripts);
Subscript subscript_placeholder_by_element(Placeholder p, Element e);

}  // namespace orv
