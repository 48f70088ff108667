/*
 * Turns a parsed MPS model into flat standard-form arrays, then builds the fixed symbolic Problem
 * whose numbers all come from placeholders. mps_to_arrays splits columns into binary, integer and
 * continuous classes. Bounds and objective coefficients are indexed by a column's position within
 * its class, and each row gets separate coefficient and column-position lists per class.
 * build_mps_problem reads only sizes, sense, name and which objective arrays are empty, and makes
 * one variable per non-empty class plus one forall constraint per sense family. Its placeholder
 * names are the keys that mps_instance_data writes, so the two must change together.
 */
#include "mps/convert.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "error/error.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/operand/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/element/range.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/structural.hpp"
#include "model/forall.hpp"

namespace orv {

// ---------------------------------------------------------------------------------------------
// Standard form.

namespace {

using ds::MpsModel;
using ds::NameMap;
using ds::NameSet;

// Positions follow the set's iteration order, the same count that position() and column_bounds
// use.
std::vector<double> objective_coefficients(const NameSet& columns, const NameMap<double>& objective) {
  std::vector<double> c;
  std::size_t i = 0;
  for (const std::string& column : columns) {
    auto it = objective.find(column);
    if (it != objective.end()) {
      // c stays empty until a column has an objective entry; only then is it zero-filled to full
      // size. Example: columns {a, b, c} with objective {b: 2} give [0, 2, 0], and an objective
      // with none of them gives [].
      if (c.empty()) c.assign(columns.size(), 0.0);
      c[i] = it->second;
    }
    ++i;
  }
  return c;
}

std::pair<std::vector<double>, std::vector<double>> column_bounds(const NameSet& columns,
                                                                  const NameMap<double>& lower_bounds,
                                                                  const NameMap<double>& upper_bounds) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Defaults are [0, +inf] for a column with no bounds.
  std::vector<double> lower(columns.size(), 0.0);
  std::vector<double> upper(columns.size(), inf);
  std::size_t i = 0;
  for (const std::string& column : columns) {
    auto lo = lower_bounds.find(column);
    auto up = upper_bounds.find(column);
    if (lo != lower_bounds.end()) lower[i] = lo->second;
    if (up != upper_bounds.end()) {
      upper[i] = up->second;
      // An upper bound alone that is not above zero leaves the column free below.
      if (lo == lower_bounds.end() && up->second <= 0.0) lower[i] = -inf;
    }
    ++i;
  }
  return {std::move(lower), std::move(upper)};
}

// Position of the column within the set, if it is there.
std::optional<std::uint64_t> position(const NameSet& set, const std::string& column) {
  if (set.empty()) return std::nullopt;
  auto it = set.find(column);
  if (it == set.end()) return std::nullopt;
  // The difference of iterators counts the elements before the match, which gives the same index
  // the bound and objective arrays use.
  return static_cast<std::uint64_t>(it - set.begin());
}

}  // namespace

MpsStandardForm mps_to_arrays(MpsModel model) {
  MpsStandardForm f;
  f.name = std::move(model.name);
  f.maximize = model.maximize;
  // Binary columns get no bound arrays; their variable is built without bounds.
  std::tie(f.li, f.ui) = column_bounds(model.integer_columns, model.lower_bounds, model.upper_bounds);
  std::tie(f.lr, f.ur) = column_bounds(model.continuous_columns, model.lower_bounds, model.upper_bounds);
  f.ci = objective_coefficients(model.integer_columns, model.objective);
  f.cb = objective_coefficients(model.binary_columns, model.objective);
  f.cr = objective_coefficients(model.continuous_columns, model.objective);

  const std::size_t rows = model.rows.size();
  f.b.reserve(rows);
  for (auto* list : {&f.eb, &f.ei, &f.er}) list->reserve(rows);
  for (auto* list : {&f.colb, &f.coli, &f.colr}) list->reserve(rows);
  f.eq_idx.reserve(model.equality_rows.size());
  f.lte_idx.reserve(model.less_rows.size());
  f.gte_idx.reserve(model.greater_rows.size());

  std::uint64_t r = 0;
  for (const auto& [row, coefficients] : model.rows) {
    auto rhs = model.rhs.find(row);
    // A row with no RHS entry gets 0.
    f.b.push_back(rhs == model.rhs.end() ? 0.0 : rhs->second);
    // A row in none of the three sets, such as an objective row, joins no index list but still
    // takes a slot in b and in the coefficient lists, so r stays the row's index in every array.
    if (model.equality_rows.find(row) != model.equality_rows.end()) {
      f.eq_idx.push_back(r);
    } else if (model.less_rows.find(row) != model.less_rows.end()) {
      f.lte_idx.push_back(r);
    } else if (model.greater_rows.find(row) != model.greater_rows.end()) {
      f.gte_idx.push_back(r);
    }
    std::vector<double> eb, ei, er;
    std::vector<std::uint64_t> colb, coli, colr;
    for (const auto& [column, value] : coefficients) {
      // Classes are tried binary, then integer, then continuous, and a column in none of them is
      // dropped. Example: coefficients {x: 3, y: -1}, with x binary at position 0 and y continuous
      // at position 2, give eb=[3], colb=[0], er=[-1], colr=[2], and empty ei and coli.
      if (auto k = position(model.binary_columns, column)) {
        eb.push_back(value);
        colb.push_back(*k);
      } else if (auto k = position(model.integer_columns, column)) {
        ei.push_back(value);
        coli.push_back(*k);
      } else if (auto k = position(model.continuous_columns, column)) {
        er.push_back(value);
        colr.push_back(*k);
      }
    }
    // All six lists get an entry for every row, even an empty one, so the outer index always
    // equals r.
    f.eb.push_back(std::move(eb));
    f.ei.push_back(std::move(ei));
    f.er.push_back(std::move(er));
    f.colb.push_back(std::move(colb));
    f.coli.push_back(std::move(coli));
    f.colr.push_back(std::move(colr));
    ++r;
  }
  f.nb = model.binary_columns.size();
  f.ni = model.integer_columns.size();
  f.nr = model.continuous_columns.size();
  return f;
}

// ---------------------------------------------------------------------------------------------
// Problem.

namespace {

Placeholder placeholder(const char* name, std::uint64_t ndim, const char* description, const char* latex) {
  return placeholder_new(name, ndim, std::nullopt, std::nullopt, false, std::string(description), std::string(latex));
}

DecisionVarBound bound_of(Placeholder p) {
  // Bounds need an array placeholder; build_class always passes ndim 1, so this does not fire
  // there.
  if (p.ndim == 0) modeling_error("the placeholder is a scalar");
  return DecisionVarBound{std::move(p)};
}

Expression range_end(Placeholder p) {
  // The range end is the length of the placeholder along axis 0.
  return Expression(array_length_new(placeholder_as_array_operand(std::move(p)), 0, std::nullopt, std::nullopt));
}

// The coefficient and column placeholders of one class and its variable.
struct RowTriple {
  Placeholder coefficients;
  Placeholder columns;
  DecisionVar variable;
};

// sum over i_<E> in [0, len(E[r])) of E[r, i] * x[C[r, i]].
Expression constraint_row_sum(const RowTriple& t, Expression r) {
  // Rows are ragged: each row's own length, len(E[r]), bounds the inner index, so a row sums only
  // its listed nonzeros.
  Subscript row = subscript_placeholder(t.coefficients, {r});
  ArrayLength len = subscript_len_at(std::move(row), 0);
  // The element is named after the coefficient placeholder (i_eb, i_ei, i_er), so the sums of
  // different classes in one constraint use distinct index names.
  Element element = element_new("i_" + t.coefficients.name, BelongTo::of(range_new(Expression::integer(0), Expression(std::move(len)))),
                                std::string("Index for variables in a given constraint"), std::string("i"));
  Expression i = element_as_expression(element);
  std::vector<Expression> subscripts{std::move(r), std::move(i)};
  Expression a = subscript_as_expression(subscript_placeholder(t.coefficients, subscripts));
  Expression k = subscript_as_expression(subscript_placeholder(t.columns, std::move(subscripts)));
  Expression v = subscript_as_expression(subscript_decision_var(t.variable, {std::move(k)}));
  return Expression(reduction_op_new(ReductionOpKind::Sum, std::move(element), std::nullopt,
                                     expression_mul(std::move(a), std::move(v))));
}

struct ClassSpec {
  DecisionVarKind kind;
  const char* size_name;
  const char* size_description;
  const char* size_latex;
  const char* upper_name;
  const char* upper_description;
  const char* upper_latex;
  const char* lower_name;
  const char* lower_description;
  const char* lower_latex;
  const char* var_name;
  const char* var_latex;
  const char* var_description;
  const char* element_name;
  const char* element_description;
  const char* objective_name;
  const char* objective_description;
  const char* objective_latex;
  const char* coefficient_name;
  const char* coefficient_description;
  const char* coefficient_latex;
  const char* column_name;
  const char* column_description;
  const char* column_latex;
};

// The bound fields are null because make_variable returns before reading them for a binary class.
constexpr ClassSpec kBinary{DecisionVarKind::Binary,
                            "nb", "Size of binary variables", "N^B",
                            nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr,
                            "xb", "x^B", "Binary variables",
                            "ib", "Index for binary variables",
                            "cb", "Coefficients of binary variables in objective function", "c^B",
                            "eb", "Coefficients for binary variables", "e^B",
                            "colb", "Column indices for binary variables", "col^B"};
constexpr ClassSpec kInteger{DecisionVarKind::Integer,
                             "ni", "Size of integer variables", "N^I",
                             "ui", "Upper bounds for integer variables", "u^I",
                             "li", "Lower bounds for integer variables", "l^I",
                             "xi", "x^I", "Integer variables",
                             "ii", "Index for integer variables",
                             "ci", "Coefficients of integer variables in objective function", "c^I",
                             "ei", "Coefficients for integer variables", "e^I",
                             "coli", "Column indices for integer variables", "col^I"};
constexpr ClassSpec kReal{DecisionVarKind::Continuous,
                          "nr", "Size of real variables", "N^R",
                          "ur", "Upper bounds for real variables", "u^R",
                          "lr", "Lower bounds for real variables", "l^R",
                          "xr", "x^R", "Real variables",
                          "ir", "Index for real variables",
                          "cr", "Coefficients of real variables in objective function", "c^R",
                          "er", "Coefficients for real variables", "e^R",
                          "colr", "Column indices for real variables", "col^R"};

// Builds one class's placeholders and variable, adds its objective sum, returns its triple.
RowTriple build_class(const ClassSpec& spec, bool has_objective, Expression& objective) {
  Placeholder size = placeholder(spec.size_name, 0, spec.size_description, spec.size_latex);
  Expression n = placeholder_as_expression(std::move(size));
  auto make_variable = [&]() -> DecisionVar {
    if (spec.kind == DecisionVarKind::Binary)
      return binary_var_new(spec.var_name, std::vector<Expression>{n}, std::string(spec.var_latex),
                            std::string(spec.var_description));
    DecisionVarBound upper = bound_of(placeholder(spec.upper_name, 1, spec.upper_description, spec.upper_latex));
    DecisionVarBound lower = bound_of(placeholder(spec.lower_name, 1, spec.lower_description, spec.lower_latex));
    auto build = spec.kind == DecisionVarKind::Integer ? &integer_var_new : &continuous_var_new;
    // Lower is passed before upper to both constructors.
    return build(spec.var_name, std::vector<Expression>{n}, std::move(lower), std::move(upper),
                 std::string(spec.var_latex), std::string(spec.var_description));
  };
  DecisionVar x = make_variable();
  // Only when the class's objective array is non-empty: the sum over element in [0, n) of
  // c[element] * x[element] is added onto the running objective.
  if (has_objective) {
    Element element = element_new_from_str(spec.element_name, BelongTo::of(range_new(Expression::integer(0), n)),
                                           std::string(spec.element_description), std::nullopt);
    Expression xi = subscript_as_expression(subscript_decision_var_by_element(x, element));
    Placeholder c = placeholder(spec.objective_name, 1, spec.objective_description, spec.objective_latex);
    Expression ci = subscript_as_expression(subscript_placeholder_by_element(std::move(c), element));
    Expression sum(reduction_op_new(ReductionOpKind::Sum, std::move(element), std::nullopt,
                                    expression_mul(std::move(ci), std::move(xi))));
    objective = expression_add(std::move(objective), std::move(sum));
  }
  // Both are two-dimensional, row by nonzero, and are indexed together by constraint_row_sum.
  Placeholder e = placeholder(spec.coefficient_name, 2, spec.coefficient_description, spec.coefficient_latex);
  Placeholder col = placeholder(spec.column_name, 2, spec.column_description, spec.column_latex);
  return RowTriple{std::move(e), std::move(col), std::move(x)};
}

struct Family {
  const char* name;
  ConstraintSense sense;
  Placeholder index;
};

}  // namespace

Problem build_mps_problem(const MpsStandardForm& form) {
  Problem problem = problem_new(form.name, form.maximize ? ProblemSense::Maximize : ProblemSense::Minimize);
  Expression objective = Expression::integer(0);
  std::optional<RowTriple> binary, integer, real;
  // A class with no columns gets no variable, placeholders or objective term at all. If no class
  // has objective entries, the objective stays the integer 0.
  if (form.nb != 0) binary = build_class(kBinary, !form.cb.empty(), objective);
  if (form.ni != 0) integer = build_class(kInteger, !form.ci.empty(), objective);
  if (form.nr != 0) real = build_class(kReal, !form.cr.empty(), objective);
  problem.objective = std::move(objective);

  Placeholder b = placeholder("b", 1, "Right hand side of constraints", "b");
  // The three families give the constraint names, which are fixed text.
  Family families[] = {
      {"Equality constraint", ConstraintSense::Equal, placeholder("eq_idx", 1, "Indices of equality constraints", "eq")},
      {"Inequality constraint (<=)", ConstraintSense::LessThanEqual,
       placeholder("lte_idx", 1, "Indices of less-than-eq constraints", "lte")},
      {"Inequality constraint (>=)", ConstraintSense::GreaterThanEqual,
       placeholder("gte_idx", 1, "Indices of greater-than-eq constraints", "gte")},
  };
  for (Family& family : families) {
    Element j = element_new("j", BelongTo::of(range_new(Expression::integer(0), range_end(family.index))),
                            std::string("Index for constraints"), std::nullopt);
    // r = idx[j] picks the model row, so one constraint covers all rows of that sense through the
    // forall over j.
    Expression r = subscript_as_expression(subscript_placeholder_by_element(family.index, j));
    Expression left = Expression::integer(0);
    // Terms are added in the order integer, binary, real.
    for (const std::optional<RowTriple>* t : {&integer, &binary, &real}) {
      if (*t) left = expression_add(std::move(left), constraint_row_sum(**t, r));
    }
    // left is still 0 only when no class exists; then no constraints are made. An empty index list
    // in the data still yields the constraint, over an empty range.
    if (expression_eq(left, Expression::integer(0))) continue;
    Expression right = subscript_as_expression(subscript_placeholder(b, {std::move(r)}));
    ForallList forall = forall_list_new({ConditionalIndex{std::move(j), std::nullopt}});
    std::string name = family.name;
    // The family name is both the key and the constraint's own name.
    problem.constraints.insert_or_assign(
        name, constraint_new(name, family.sense, std::move(left), std::move(right), std::move(forall)));
  }
  return problem;
}

}  // namespace orv
