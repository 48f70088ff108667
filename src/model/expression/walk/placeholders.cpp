#include "model/expression/walk/placeholders.hpp"

#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

struct UsedPlaceholders : walk::Steps<UsedPlaceholders> {
  PlaceholderMap& out;
  explicit UsedPlaceholders(PlaceholderMap& o) : out(o) {}
  void placeholder(const Placeholder& p) {
    out.insert_or_assign(p.name, p);
    if (!p.shape) return;
    for (const std::optional<Expression>& dim : *p.shape)
      if (dim) walk::canonical(*this, *dim);
  }
};

struct ExprPlaceholders : walk::Steps<ExprPlaceholders> {
  PlaceholderMap& out;
  explicit ExprPlaceholders(PlaceholderMap& o) : out(o) {}
  void placeholder(const Placeholder& p) { out.insert_or_assign(p.name, p); }
};

}  // namespace

void collect_used_placeholders(const Expression& e, PlaceholderMap& out) {
  UsedPlaceholders v(out);
  walk::canonical(v, e);
}

void collect_condition_used_placeholders(const ConditionalExpr& c, PlaceholderMap& out) {
  UsedPlaceholders v(out);
  walk::canonical(v, c);
}

void record_used_placeholder(const Placeholder& p, PlaceholderMap& out) {
  UsedPlaceholders v(out);
  v.placeholder(p);
}

void collect_element_used_placeholders(const Element& e, PlaceholderMap& out) {
  UsedPlaceholders v(out);
  v.element(e);
}

void collect_expr_placeholders(const Expression& e, PlaceholderMap& out) {
  ExprPlaceholders v(out);
  walk::canonical(v, e);
}

void collect_element_placeholders(const Element& e, PlaceholderMap& out) {
  ExprPlaceholders v(out);
  v.element(e);
}

}  // namespace orv
