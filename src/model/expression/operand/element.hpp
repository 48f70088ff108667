#pragma once
// Elements: index variables over a range or over the entries of an array.
#include <string>
#include <string_view>

#include "model/expression/tree.hpp"

namespace orv {

// ndim is one less than the set's; callers pass a set of at least one dimension.
Element element_new(std::string name, BelongTo belong_to, OptString description, OptString latex);
Element element_new_from_str(std::string_view name, BelongTo belong_to, OptString description, OptString latex);

// A record with dimensions is the set; a scalar one is the end of a range from 0.
BelongTo placeholder_as_belong_to(Placeholder p);
BelongTo element_as_belong_to(Element e);
BelongTo subscript_as_belong_to(Subscript s);

}  // namespace orv
