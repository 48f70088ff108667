/*
 * Detects a name given to two different variables when an item is added to a problem. One route
 * walks the problem into a NameRegistry, where the first variable met under a name wins, then
 * checks the item against it. The other route uses VariableCounts, which ProblemNames keeps
 * current: it counts meetings per distinct variable, so the meetings of a replaced item can be
 * excluded without a rebuild. NameChecker also registers the item's own new names and element
 * definitions, collects clashing names, and raises once per check. ProblemNames falls back to the
 * registry route whenever some name already holds two variables.
 */
#include "model/problem/name_check.hpp"

#include <tsl/ordered_set.h>

#include <algorithm>
#include <optional>

#include "error/error.hpp"
#include "model/expression/structural.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

// The registration walk: every placeholder and decision variable met goes to the sink; a
// decision variable's shape and bounds are walked whether or not it was new.
template <class Sink>
struct RegisterSteps : walk::OnceSteps<RegisterSteps<Sink>> {
  Sink& sink;
  explicit RegisterSteps(Sink& s) : sink(s) {}
  void placeholder(const Placeholder& p) { sink.add(p); }
  void decision_var(const DecisionVar& d) {
    // Adding before walking the parts registers the variable ahead of the placeholders in its
    // shape and bounds.
    sink.add(d);
    walk::parts(*this, d);
  }
};

struct RegistrySink {
  NameRegistry& registry;
  // try_emplace keeps the first variable registered under a name, so a registry's answer depends
  // on the order in which the builder walks the items.
  void add(const Placeholder& p) { registry.try_emplace(p.name, p); }
  void add(const DecisionVar& d) { registry.try_emplace(d.name, d); }
};

// Whether a registered variable and a newly met one are the same variable.
bool same_variable(const RegisteredVariable& r, const Placeholder& p) {
  const Placeholder* q = std::get_if<Placeholder>(&r);
  // Placeholders count as the same when their ndim matches; other fields are not compared. A
  // placeholder and a decision variable of the same name are never the same.
  return q != nullptr && q->ndim == p.ndim;
}
bool same_variable(const RegisteredVariable& r, const DecisionVar& d) {
  const DecisionVar* q = std::get_if<DecisionVar>(&r);
  return q != nullptr && decision_var_eq(*q, d);
}
bool same_variable(const RegisteredVariable& a, const RegisteredVariable& b) {
  // Visiting `b` dispatches on its alternative to the matching overload above.
  return std::visit([&](const auto& v) { return same_variable(a, v); }, b);
}

// The state of one check: the problem's registrations (a registry, or the index with the
// meetings of a replaced item taken away), the item's own registrations, its elements and
// the names found clashing.
class NameChecker {
 public:
  // Registry route: base_ stays null, so lookup sees only registry_, which the item's new names
  // also extend.
  explicit NameChecker(NameRegistry registry) : registry_(std::move(registry)) {}
  // Counts route: registry_ starts empty and holds only the item's own new names. `base` and
  // `excluded` are kept as pointers and must outlive the checker.
  NameChecker(const VariableCounts& base, const VariableCounts* excluded) : base_(&base), excluded_(excluded) {}

  void check(const Expression& e);
  // duplicated_name_error
  void raise_if_duplicated() const;

  void check_placeholder(const Placeholder& p) {
    if (const RegisteredVariable* r = lookup(p.name)) {
      if (!same_variable(*r, p)) duplicated_.insert(p.name);
    } else {
      // A name first met in the item is registered, so later uses in the same item are compared
      // against this one.
      registry_.emplace(p.name, p);
    }
  }
  void check_decision_var(const DecisionVar& d) {
    if (const RegisteredVariable* r = lookup(d.name)) {
      if (!same_variable(*r, d)) duplicated_.insert(d.name);
    } else {
      registry_.emplace(d.name, d);
    }
  }
  // Elements are compared only within the item; element_eq decides whether two definitions differ.
  void check_element(const Element& e) {
    auto it = elements_.find(e.name);
    if (it == elements_.end()) {
      elements_.emplace(e.name, e);
    } else if (!element_eq(it->second, e)) {
      duplicated_.insert(e.name);
    }
  }

 private:
  const RegisteredVariable* lookup(const std::string& name) const {
    auto it = registry_.find(name);
    if (it != registry_.end()) return &it->second;
    // The item's own registrations take precedence, then the problem counts with the replaced
    // item's meetings subtracted.
    return base_ != nullptr ? base_->find(name, excluded_) : nullptr;
  }

  NameRegistry registry_;
  const VariableCounts* base_ = nullptr;
  const VariableCounts* excluded_ = nullptr;
  std::unordered_map<std::string, Element> elements_;
  // The ordered set drops repeats and keeps the order of discovery, so each clashing name appears
  // once in the message.
  tsl::ordered_set<std::string> duplicated_;
};

// The checking walk: an element's set is checked before the element itself (parent elements
// included); a decision variable's shape and bounds are checked after it.
struct CheckSteps : walk::OnceSteps<CheckSteps> {
  NameChecker& checker;
  explicit CheckSteps(NameChecker& c) : checker(c) {}
  void placeholder(const Placeholder& p) { checker.check_placeholder(p); }
  void element(const Element& e) {
    // The parts are walked first, so an element's set and parent elements are checked before the
    // element itself.
    walk::parts(*this, e);
    checker.check_element(e);
  }
  void decision_var(const DecisionVar& d) {
    checker.check_decision_var(d);
    walk::parts(*this, d);
  }
};

void NameChecker::check(const Expression& e) {
  CheckSteps v(*this);
  walk::canonical(v, e);
}

void NameChecker::raise_if_duplicated() const {
  if (duplicated_.empty()) return;
  std::string names;
  for (const std::string& n : duplicated_) {
    if (!names.empty()) names += ", ";
    names += n;
  }
  modeling_error("Duplicated name -- different variables share the same name(s): " + names);
}

void check_constraint_sides(NameChecker& checker, const Expression& left, const Expression& right) {
  // Raising after the left side means the right side is checked only when the left is clean. The
  // checker's registrations carry over, so the right side is also compared against the left side's
  // names.
  checker.check(left);
  checker.raise_if_duplicated();
  checker.check(right);
  checker.raise_if_duplicated();
}

template <class Sink>
void register_expression(Sink& sink, const Expression& e) {
  RegisterSteps<Sink> v(sink);
  walk::canonical(v, e);
}

template <class Sink>
void register_constraints(Sink& sink, const Problem& p, const std::string* skip) {
  for (const auto& [name, c] : p.constraints) {
    // The entry being replaced is left out, so its names cannot clash with its replacement.
    if (skip != nullptr && name == *skip) continue;
    register_expression(sink, c.left);
    register_expression(sink, c.right);
  }
}

template <class Sink>
void register_penalty_terms(Sink& sink, const Problem& p, const std::string* skip) {
  for (const auto& [name, t] : p.custom_penalty_terms) {
    if (skip != nullptr && name == *skip) continue;
    register_expression(sink, t.expression);
  }
}

// The same registration walk used when filing an item, so these counts can be subtracted exactly.
VariableCounts constraint_counts(const Constraint& c) {
  VariableCounts counts;
  counts.add_expression(c.left);
  counts.add_expression(c.right);
  return counts;
}

VariableCounts penalty_term_counts(const CustomPenaltyTerm& t) {
  VariableCounts counts;
  counts.add_expression(t.expression);
  return counts;
}

}  // namespace

void collect_variable_names(NameRegistry& registry, const Expression& e) {
  RegistrySink sink{registry};
  register_expression(sink, e);
}

NameRegistry name_registry_for_expression(const Problem& p) {
  NameRegistry registry;
  RegistrySink sink{registry};
  // Constraints, penalty terms, then the objective; this order decides which variable wins when a
  // name holds two.
  register_constraints(sink, p, nullptr);
  register_penalty_terms(sink, p, nullptr);
  register_expression(sink, p.objective);
  return registry;
}

NameRegistry name_registry_for_constraint(const Problem& p, const std::string& name) {
  NameRegistry registry;
  RegistrySink sink{registry};
  // Objective first, then the constraints other than `name`, then the penalty terms.
  register_expression(sink, p.objective);
  register_constraints(sink, p, &name);
  register_penalty_terms(sink, p, nullptr);
  return registry;
}

NameRegistry name_registry_for_penalty_term(const Problem& p, const std::string& name) {
  NameRegistry registry;
  RegistrySink sink{registry};
  register_expression(sink, p.objective);
  register_constraints(sink, p, nullptr);
  register_penalty_terms(sink, p, &name);
  return registry;
}

void check_expression_names(NameRegistry registry, const Expression& e) {
  NameChecker checker(std::move(registry));
  checker.check(e);
  checker.raise_if_duplicated();
}

void check_constraint_names(NameRegistry registry, const Expression& left, const Expression& right) {
  NameChecker checker(std::move(registry));
  check_constraint_sides(checker, left, right);
}

// ---------------------------------------------------------------------------------------------
// VariableCounts

template <class V>
void VariableCounts::add_entry(const std::string& name, const V& v, std::size_t n) {
  // The first meeting of a name creates an empty vector.
  std::vector<Entry>& entries = names_[name];
  for (Entry& e : entries) {
    if (same_variable(e.variable, v)) {
      e.count += n;
      return;
    }
  }
  entries.push_back(Entry{RegisteredVariable(v), n});
  // conflicted_ counts names, not pairs: it rises only when a name reaches its second distinct
  // variable. A third distinct variable does not change it.
  if (entries.size() == 2) ++conflicted_;
}

void VariableCounts::add_all(const VariableCounts& other) {
  for (const auto& [name, entries] : other.names_)
    for (const Entry& e : entries) std::visit([&](const auto& v) { add_entry(name, v, e.count); }, e.variable);
}

void VariableCounts::remove_all(const VariableCounts& other) {
  for (const auto& [name, removed] : other.names_) {
    auto it = names_.find(name);
    if (it == names_.end()) continue;
    std::vector<Entry>& entries = it->second;
    // The state is captured before removal, so a name that drops to one or zero variables
    // decrements conflicted_ exactly once.
    bool was_conflicted = entries.size() > 1;
    for (const Entry& r : removed) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!same_variable(entries[i].variable, r.variable)) continue;
        // Clamping keeps the count from wrapping below zero when more meetings are removed than
        // are recorded.
        entries[i].count -= std::min(entries[i].count, r.count);
        // Entries under a name are distinct variables, so each removed entry matches at most one,
        // and the loop stops there.
        if (entries[i].count == 0) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (was_conflicted && entries.size() <= 1) --conflicted_;
    // Emptied names are erased, so find and count treat them as absent.
    if (entries.empty()) names_.erase(it);
  }
}

void VariableCounts::add_expression(const Expression& e) { register_expression(*this, e); }

std::size_t VariableCounts::count(const std::string& name) const {
  auto it = names_.find(name);
  if (it == names_.end()) return 0;
  std::size_t n = 0;
  // The count is summed over every distinct variable under the name.
  for (const Entry& e : it->second) n += e.count;
  return n;
}

const RegisteredVariable* VariableCounts::find(const std::string& name, const VariableCounts* excluded) const {
  auto it = names_.find(name);
  if (it == names_.end() || it->second.empty()) return nullptr;
  // If the excluded item accounts for all meetings, the name counts as absent. For example, x met
  // 3 times with 3 in the replaced item gives null, while 2 in that item still finds x. Comparing
  // against front() alone is what needs a conflict-free name.
  if (excluded != nullptr && excluded->count(name) >= it->second.front().count) return nullptr;
  return &it->second.front().variable;
}

// ---------------------------------------------------------------------------------------------
// ProblemNames

ProblemNames::ProblemNames(const Problem& p) {
  // The counts do not depend on the order of the walk.
  register_expression(counts_, p.objective);
  register_constraints(counts_, p, nullptr);
  register_penalty_terms(counts_, p, nullptr);
}

void ProblemNames::check_objective_term(const Problem& p, const Expression& e) const {
  // With a conflicted name the first variable met decides, which the counts cannot tell, so the
  // check rebuilds the registry instead.
  if (counts_.conflicted() != 0) return check_expression_names(name_registry_for_expression(p), e);
  NameChecker checker(counts_, nullptr);
  checker.check(e);
  checker.raise_if_duplicated();
}

void ProblemNames::check_constraint(const Problem& p, const Constraint& c) const {
  if (counts_.conflicted() != 0) return check_constraint_names(name_registry_for_constraint(p, c.name), c.left, c.right);
  auto old = p.constraints.find(c.name);
  std::optional<VariableCounts> excluded;
  // The replaced constraint's meetings are excluded, matching the skip in
  // name_registry_for_constraint.
  if (old != p.constraints.end()) excluded = constraint_counts(old->second);
  NameChecker checker(counts_, excluded ? &*excluded : nullptr);
  check_constraint_sides(checker, c.left, c.right);
}

void ProblemNames::check_penalty_term(const Problem& p, const CustomPenaltyTerm& t) const {
  if (counts_.conflicted() != 0)
    return check_expression_names(name_registry_for_penalty_term(p, t.name), t.expression);
  auto old = p.custom_penalty_terms.find(t.name);
  std::optional<VariableCounts> excluded;
  if (old != p.custom_penalty_terms.end()) excluded = penalty_term_counts(old->second);
  NameChecker checker(counts_, excluded ? &*excluded : nullptr);
  checker.check(t.expression);
  checker.raise_if_duplicated();
}

void ProblemNames::objective_term_added(const Expression& e) { counts_.add_expression(e); }

void ProblemNames::constraint_filed(const Constraint* old, const Constraint& added) {
  // The old item's meetings are removed before the new one is added, keeping the counts equal to a
  // fresh walk of the problem.
  if (old != nullptr) counts_.remove_all(constraint_counts(*old));
  counts_.add_expression(added.left);
  counts_.add_expression(added.right);
}

void ProblemNames::penalty_term_filed(const CustomPenaltyTerm* old, const CustomPenaltyTerm& added) {
  if (old != nullptr) counts_.remove_all(penalty_term_counts(*old));
  counts_.add_expression(added.expression);
}

}  // namespace orv
