/*
 * Builds Placeholder records and derives lengths, shape entries and subscripts from them.
 * Subscript checks and the scalar test come from the subscript code, and ArrayLength creation from
 * array_length_new.
 */
#include "model/expression/operand/placeholder.hpp"

#include "error/error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/operand/subscript.hpp"

namespace orv {

Placeholder placeholder_new(std::string name, std::optional<std::uint64_t> ndim,
                            std::optional<std::vector<std::optional<Expression>>> shape,
                            std::optional<DataType> dtype, bool jagged, OptString description, OptString latex) {
  // Chooses the dimension count. If both are given they must agree: ndim=2 with shape=[None]
  // raises ValueError "expected 2, but got 1". If only one is given it decides. If neither is
  // given, shape becomes an empty vector and dims stays 0.
  std::uint64_t dims = 0;
  if (ndim && shape) {
    if (shape->size() != *ndim)
      raise(ErrorKind::ValueError, "The length of the shape must be equal to the number of dimensions: expected " +
                                       std::to_string(*ndim) + ", but got " + std::to_string(shape->size()) + ".");
    dims = *ndim;
  } else if (ndim) {
    dims = *ndim;
  } else if (shape) {
    dims = shape->size();
  } else {
    shape.emplace();
  }
  return Placeholder{std::move(name), std::move(shape), std::move(description), std::move(latex), dims, jagged, dtype};
}

ArrayLength placeholder_len_at(Placeholder p, std::uint64_t axis) {
  return array_length_new(placeholder_as_array_operand(std::move(p)), axis, std::nullopt, std::nullopt);
}

// A known entry is returned after check_dimension_expression. An unknown entry becomes the
// placeholder's ArrayLength along `axis`.
Expression placeholder_shape_item(const Placeholder& p, std::uint64_t axis, const std::optional<Expression>& entry) {
  if (entry) return check_dimension_expression(*entry);
  return Expression(placeholder_len_at(p, axis));
}

// The subscripts are checked before placeholder_as_subscripted tests for a scalar.
Subscript subscript_placeholder(Placeholder p, std::vector<Expression> subscripts) {
  subscripts = check_subscripts(std::move(subscripts));
  return make_subscript(placeholder_as_subscripted(std::move(p)), std::move(subscripts));
}

Subscript subscript_placeholder_by_element(Placeholder p, Element e) {
  std::vector<Expression> subscripts = single_element_subscripts(std::move(e));
  return make_subscript(placeholder_as_subscripted(std::move(p)), std::move(subscripts));
}

}  // namespace orv
