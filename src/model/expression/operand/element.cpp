/*
 * Constructs Element records and turns placeholders, elements and subscripts into the set an
 * element runs over. An element's ndim is taken from its set's ndim. A record with dimensions is
 * used as the set itself, while a scalar one becomes the end of a range starting at 0.
 */
#include "model/expression/operand/element.hpp"

#include "model/expression/checks.hpp"
#include "model/expression/operand/element/range.hpp"

namespace orv {

Element element_new(std::string name, BelongTo belong_to, OptString description, OptString latex) {
  std::uint64_t set_ndim = belong_to.ndim();
  // Callers pass a set with dimensions; a scalar set is kept scalar rather than wrapping.
  std::uint64_t ndim = set_ndim == 0 ? 0 : set_ndim - 1;
  return Element{std::move(name), std::move(description), std::move(latex), std::move(belong_to), ndim};
}

Element element_new_from_str(std::string_view name, BelongTo belong_to, OptString description, OptString latex) {
  return element_new(std::string(name), std::move(belong_to), std::move(description), std::move(latex));
}

BelongTo placeholder_as_belong_to(Placeholder p) {
  // E.g. a scalar placeholder n becomes the range [0, n), which range_new checks like any other
  // range.
  if (p.ndim != 0) return BelongTo::of(std::move(p));
  return BelongTo::of(range_new(Expression::integer(0), placeholder_as_expression(std::move(p))));
}

BelongTo element_as_belong_to(Element e) {
  if (e.ndim != 0) return BelongTo::of(std::move(e));
  // A scalar element e becomes the range [0, e).
  return BelongTo::of(range_new(Expression::integer(0), element_as_expression(std::move(e))));
}

BelongTo subscript_as_belong_to(Subscript s) {
  // A scalar subscript s becomes the range [0, s).
  if (s.ndim != 0) return BelongTo::of(std::move(s));
  return BelongTo::of(range_new(Expression::integer(0), subscript_as_expression(std::move(s))));
}

}  // namespace orv
