#include "model/expression/walk/placeholders.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

// The placeholders met, each name keeping its last meeting. A definition part that several uses
// share is walked at its first meeting; at a later one the last meeting of each name it holds
// is made again, in order, which leaves the map as a second walk would.
class Meetings {
 public:
  explicit Meetings(PlaceholderMap& out) : out_(out) {}

  void meet(const Placeholder& p) {
    out_.insert_or_assign(p.name, p);
    log_.push_back(&p);
  }

  template <class Walk>
  void part(const Expression& e, Walk&& walk) {
    if (auto found = parts_.find(&e.node()); found != parts_.end()) {
      for (const Placeholder* p : found->second) meet(*p);
      return;
    }
    const std::size_t start = log_.size();
    walk();
    // Only the last meeting of each name can matter to an enclosing part.
    std::vector<const Placeholder*> last;
    std::unordered_set<std::string_view> names;
    for (std::size_t i = log_.size(); i-- > start;)
      if (names.insert(log_[i]->name).second) last.push_back(log_[i]);
    std::reverse(last.begin(), last.end());
    log_.resize(start);
    log_.insert(log_.end(), last.begin(), last.end());
    parts_.emplace(&e.node(), std::move(last));
  }

 private:
  PlaceholderMap& out_;
  // The meetings in order; those within a part walked to its end are reduced to its last ones.
  std::vector<const Placeholder*> log_;
  std::unordered_map<const ExprNode*, std::vector<const Placeholder*>> parts_;
};

struct UsedPlaceholders : walk::Steps<UsedPlaceholders> {
  Meetings met;
  explicit UsedPlaceholders(PlaceholderMap& o) : met(o) {}
  void placeholder(const Placeholder& p) {
    met.meet(p);
    if (!p.shape) return;
    for (const std::optional<Expression>& dim : *p.shape)
      if (dim) walk::definition_part(*this, *dim);
  }
  void definition_part(const Expression& e) {
    met.part(e, [&] { walk::canonical(*this, e); });
  }
};

struct ExprPlaceholders : walk::Steps<ExprPlaceholders> {
  Meetings met;
  explicit ExprPlaceholders(PlaceholderMap& o) : met(o) {}
  void placeholder(const Placeholder& p) { met.meet(p); }
  void definition_part(const Expression& e) {
    met.part(e, [&] { walk::canonical(*this, e); });
  }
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
