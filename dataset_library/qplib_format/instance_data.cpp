/*
 * Regroups a parsed QplibModel by variable class. A Classes table is built first: each variable,
 * in model order, gets its class (continuous counts as real) and its position within that class,
 * and each class keeps the model indices of its members. Every gather step reads through that
 * table. Quadratic terms are filed under the class pair of their two variables, with class
 * positions as columns, and linear terms under the variable's class. Bounds and linear objective
 * coefficients are listed per class in member order, and a term naming a variable past the last
 * one throws QplibTermError.
 */
#include "dataset_library/qplib_format/instance_data.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace orv::ds {

const char* class_letter(VarClass c) {
  // Indexed by the enum's value, so the entries follow VarClass order b, i, r.
  static const char* const letters[] = {"b", "i", "r"};
  return letters[static_cast<std::size_t>(c)];
}

const char* pair_name(Pair p) {
  static const char* const names[] = {"bb", "ii", "rr", "bi", "br", "ir"};
  return names[static_cast<std::size_t>(p)];
}

VarClass pair_first(Pair p) {
  // For each Pair in enum order, the class of the first column; for a mixed pair it is the earlier
  // class, which is the one gather_terms puts first.
  static const VarClass first[] = {VarClass::Binary, VarClass::Integer, VarClass::Real,
                                   VarClass::Binary, VarClass::Binary,  VarClass::Integer};
  return first[static_cast<std::size_t>(p)];
}

VarClass pair_second(Pair p) {
  static const VarClass second[] = {VarClass::Binary,  VarClass::Integer, VarClass::Real,
                                    VarClass::Integer, VarClass::Real,    VarClass::Real};
  return second[static_cast<std::size_t>(p)];
}

namespace {

struct Slot {
  VarClass cls;
  std::uint64_t position;
};

// Class and position within the class of every variable of the model, in model order.
class Classes {
 public:
  // Example: types real, binary, real, integer give slots (r,0), (b,0), (r,1), (i,0) and members b
  // {1}, i {3}, r {0, 2}.
  explicit Classes(const QplibModel& m) : n_(m.var_types.size()) {
    slots_.reserve(n_);
    for (QplibVarType t : m.var_types) {
      const VarClass c = t == QplibVarType::Binary ? VarClass::Binary
                         : t == QplibVarType::Integer ? VarClass::Integer
                                                      : VarClass::Real;
      std::vector<std::uint64_t>& members = members_[static_cast<std::size_t>(c)];
      slots_.push_back(Slot{c, members.size()});
      members.push_back(slots_.size() - 1);
    }
  }

  const Slot& of(std::uint64_t index) const {
    // The message shows the 1-based file index; a file index 0, stored as 2^64 - 1, wraps back to
    // 0 when one is added.
    if (index >= n_)
      throw QplibTermError("a term refers to the variable with index " + std::to_string(index + 1) +
                           ", which does not exist (the file has " + std::to_string(n_) +
                           (n_ == 1 ? " variable)" : " variables)"));
    return slots_[index];
  }
  const std::vector<std::uint64_t>& members(VarClass c) const { return members_[static_cast<std::size_t>(c)]; }

 private:
  std::uint64_t n_;
  std::vector<Slot> slots_;
  std::array<std::vector<std::uint64_t>, 3> members_;
};

QplibQuadraticTerms gather_terms(const QuadraticMap& map, const Classes& classes) {
  // The map's iteration order is unspecified, so entries are sorted by (row, column) model index
  // to give a fixed output order. A pair (i, j) and its mirror (j, i) are separate keys and stay
  // separate entries.
  std::vector<std::pair<IndexPair, double>> entries(map.begin(), map.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QplibQuadraticTerms t;
  for (const auto& [ij, v] : entries) {
    const auto [i, j] = ij;
    // A diagonal entry is stored at half its file value; off-diagonal entries keep theirs.
    const double c = i == j ? v * 0.5 : v;
    const Slot& a = classes.of(i);
    const Slot& b = classes.of(j);
    Pair pair;
    IndexPair cols{a.position, b.position};
    const auto ca = static_cast<int>(a.cls), cb = static_cast<int>(b.cls);
    // The variable of the earlier class goes first. Example: i real at position 2 and j binary at
    // position 0 give ca 2, cb 0, columns (0, 2) and pair BR.
    if (ca > cb) std::swap(cols.first, cols.second);
    const int lo = std::min(ca, cb), hi = std::max(ca, cb);
    if (lo == hi) {
      // For a same-class pair, BB, II and RR have the same values as Binary, Integer and Real.
      pair = static_cast<Pair>(lo);
    } else if (lo == 0) {
      pair = hi == 1 ? Pair::BI : Pair::BR;
    } else {
      pair = Pair::IR;
    }
    t.coefficients[static_cast<std::size_t>(pair)].push_back(c);
    t.columns[static_cast<std::size_t>(pair)].push_back(cols);
  }
  return t;
}

QplibLinearTerms gather_linear_terms(const LinearMap& map, const Classes& classes) {
  // Sorted by model index for the same fixed order as the quadratic terms.
  std::vector<std::pair<std::uint64_t, double>> entries(map.begin(), map.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QplibLinearTerms t;
  for (const auto& [i, v] : entries) {
    const Slot& s = classes.of(i);
    t.coefficients[static_cast<std::size_t>(s.cls)].push_back(v);
    t.columns[static_cast<std::size_t>(s.cls)].push_back(s.position);
  }
  return t;
}

void gather_bounds(const std::vector<std::uint64_t>& members, const QplibModel& m, std::vector<double>& lower,
                   std::vector<double>& upper) {
  // Appends to the output vectors, so they are expected to be empty on entry.
  lower.reserve(members.size());
  upper.reserve(members.size());
  for (std::uint64_t k : members) {
    // A member whose index lies past either bound vector is a logic error, not a file error; the
    // parser fills both with n entries.
    if (k >= m.lower.size() || k >= m.upper.size())
      throw std::logic_error("gather bounds failed: invalid index or missing bound");
    lower.push_back(m.lower[k]);
    upper.push_back(m.upper[k]);
  }
}

std::vector<double> linear_objective(const std::vector<std::uint64_t>& members, const QplibModel& m) {
  std::vector<double> out;
  out.reserve(members.size());
  for (std::uint64_t k : members) {
    auto it = m.linear.find(k);
    // Dense per class: a variable absent from the sparse map gets the file's default linear
    // coefficient.
    out.push_back(it == m.linear.end() ? m.linear_default : it->second);
  }
  return out;
}

}  // namespace

QplibTermData build_qplib_instance_data(const QplibModel& m) {
  const Classes classes(m);
  QplibTermData d;
  d.nb = classes.members(VarClass::Binary).size();
  d.ni = classes.members(VarClass::Integer).size();
  d.nr = classes.members(VarClass::Real).size();
  // Only the integer and real classes get bound lists.
  gather_bounds(classes.members(VarClass::Integer), m, d.li, d.ui);
  gather_bounds(classes.members(VarClass::Real), m, d.lr, d.ur);
  d.objective_terms = gather_terms(m.objective_quadratic, classes);
  d.b0_b = linear_objective(classes.members(VarClass::Binary), m);
  d.b0_i = linear_objective(classes.members(VarClass::Integer), m);
  d.b0_r = linear_objective(classes.members(VarClass::Real), m);
  // One term set per constraint, in constraint order, even when a constraint has no terms.
  d.constraint_quadratic_terms.reserve(m.constraint_quadratic.size());
  for (const QuadraticMap& q : m.constraint_quadratic) d.constraint_quadratic_terms.push_back(gather_terms(q, classes));
  d.constraint_linear_terms.reserve(m.constraint_linear.size());
  for (const LinearMap& l : m.constraint_linear) d.constraint_linear_terms.push_back(gather_linear_terms(l, classes));
  // Constraint sides stay sparse: only the sides the parser kept as non-infinite, with their
  // 0-based constraint indices.
  d.constr_c_l = m.lhs_values;
  d.gte_idx = m.lhs_indices;
  d.constr_c_u = m.rhs_values;
  d.lte_idx = m.rhs_indices;
  d.name = m.name;
  d.sense = m.sense;
  d.m = m.m;
  d.constant = m.constant;
  return d;
}

}  // namespace orv::ds
