#pragma once
// Placeholders that expressions refer to, by name in byte order.
#include <map>
#include <string>

#include "model/expression/tree.hpp"

namespace orv {

// Name -> the last placeholder of that name met.
using PlaceholderMap = std::map<std::string, Placeholder>;

// Every placeholder met, and those in the shapes of the placeholders met, at every meeting.
void collect_used_placeholders(const Expression& e, PlaceholderMap& out);
void collect_condition_used_placeholders(const ConditionalExpr& c, PlaceholderMap& out);
// Records `p` (replacing an earlier record of its name) and walks its known shape entries.
void record_used_placeholder(const Placeholder& p, PlaceholderMap& out);
// The placeholders that the set of `e` (followed through parent elements) uses.
void collect_element_used_placeholders(const Element& e, PlaceholderMap& out);

// Every placeholder met, without looking into the shapes of those found.
void collect_expr_placeholders(const Expression& e, PlaceholderMap& out);
void collect_element_placeholders(const Element& e, PlaceholderMap& out);

}  // namespace orv
