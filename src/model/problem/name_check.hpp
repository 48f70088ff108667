#pragma once
// The variable-name check behind Problem +=: an added item may not use a name for a variable
// other than the one that already carries it, in the problem or elsewhere in the item.
// Placeholders and decision variables share one name space; elements have their own, which
// only spans the added item. Forall lists and placeholder shapes take no part.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/problem.hpp"

namespace orv {

// A placeholder or a decision variable, as registered under its name.
using RegisteredVariable = std::variant<Placeholder, DecisionVar>;
// Name -> the first variable of that name met.
using NameRegistry = std::unordered_map<std::string, RegisteredVariable>;

// Registers every placeholder and decision variable of `e` whose name is not registered yet.
void collect_variable_names(NameRegistry& registry, const Expression& e);

// The registries an added item is checked against, built from the whole problem.
NameRegistry name_registry_for_expression(const Problem& p);
NameRegistry name_registry_for_constraint(const Problem& p, const std::string& name);
NameRegistry name_registry_for_penalty_term(const Problem& p, const std::string& name);

// ModelingError "Duplicated name -- different variables share the same name(s): ..." when the
// item clashes with the registry or with itself. A constraint's right side is only checked
// when its left side is clean.
void check_expression_names(NameRegistry registry, const Expression& e);
void check_constraint_names(NameRegistry registry, const Expression& left, const Expression& right);

// Per name, each distinct variable that the registration walk of the problem meets, with the
// number of meetings (a definition part that several uses share counts once per walk; every
// item is counted by the same walk when it is filed and when it is taken away).
class VariableCounts {
 public:
  struct Entry {
    RegisteredVariable variable;
    std::size_t count;
  };
  void add(const Placeholder& p) { add_entry(p.name, p, 1); }
  void add(const DecisionVar& d) { add_entry(d.name, d, 1); }
  void add_all(const VariableCounts& other);
  void remove_all(const VariableCounts& other);
  void add_expression(const Expression& e);
  // The variable registered under `name` once the meetings in `excluded` are taken away;
  // only meaningful when no name holds two different variables.
  const RegisteredVariable* find(const std::string& name, const VariableCounts* excluded) const;
  // Names under which two different variables are met.
  std::size_t conflicted() const { return conflicted_; }

 private:
  template <class V>
  void add_entry(const std::string& name, const V& v, std::size_t n);
  std::size_t count(const std::string& name) const;
  std::unordered_map<std::string, std::vector<Entry>> names_;
  std::size_t conflicted_ = 0;
};

// The registrations of a whole problem, kept up to date as items are added, so that an
// addition costs time in the size of the item rather than of the problem. It answers exactly
// as the registries built from scratch would; when some name holds two different variables
// (a problem not built by +=), the first one met decides, so it falls back to building them.
class ProblemNames {
 public:
  explicit ProblemNames(const Problem& p);

  void check_objective_term(const Problem& p, const Expression& e) const;
  void check_constraint(const Problem& p, const Constraint& c) const;
  void check_penalty_term(const Problem& p, const CustomPenaltyTerm& t) const;

  // After the problem took the item (`old` is the entry it replaced, if any).
  void objective_term_added(const Expression& e);
  void constraint_filed(const Constraint* old, const Constraint& added);
  void penalty_term_filed(const CustomPenaltyTerm* old, const CustomPenaltyTerm& added);

 private:
  VariableCounts counts_;
};

}  // namespace orv
