/*
 * Builds a model Problem for a quadratic program whose numbers live in placeholders rather than in
 * the expressions. build_variables makes one decision variable per variable class with a nonzero
 * count, each sized by its own count placeholder; the objective and constraint builders then add,
 * for each pair of classes or each class that has terms in d, a sum over placeholder-held
 * coefficients and column indices, looking the variables up in that table. The objective is the
 * quadratic part plus the linear part plus the constant, and up to two constraint families are
 * added, each ranging over a placeholder of constraint numbers.
 */
#include "qplib_format/convert.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/operand/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/element/range.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/forall.hpp"

namespace orv {

namespace {

using ds::Pair;
using ds::QplibTermData;
using ds::VarClass;

const char* class_word(VarClass c) {
  // Indexed by the enum's numeric value, so this order must match VarClass and the slots of
  // ClassTable.
  static const char* const words[] = {"binary", "integer", "continuous"};
  return words[static_cast<std::size_t>(c)];
}

std::string pair_description(Pair p) {
  return std::string(class_word(ds::pair_first(p))) + " * " + class_word(ds::pair_second(p));
}

std::string upper(std::string s) {
  // Only ASCII letters change: "bi" becomes "BI", other bytes stay as they are.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Placeholder placeholder(std::string name, std::uint64_t ndim, std::string description, std::string latex) {
  // ndim 0 gives a scalar such as a count, 1 a list, 2 or 3 a table; no bounds are passed for any
  // placeholder made here.
  return placeholder_new(std::move(name), ndim, std::nullopt, std::nullopt, false, std::move(description),
                         std::move(latex));
}

Element range_element(std::string name, Expression end, std::string description, OptString latex) {
  // The element belongs to the range from 0 to end, where end is a length here, so it walks the
  // positions of that array.
  return element_new(std::move(name), BelongTo::of(range_new(Expression::integer(0), std::move(end))),
                     std::move(description), std::move(latex));
}

Expression length_of(Placeholder p) {
  // The length along axis 0 of the placeholder's array.
  return Expression(array_length_new(placeholder_as_array_operand(std::move(p)), 0, std::nullopt, std::nullopt));
}

Expression sum_over(Element index, Expression operand) {
  return Expression(reduction_op_new(ReductionOpKind::Sum, std::move(index), std::nullopt, std::move(operand)));
}

// A placeholder subscripted by a fresh list, with a LaTeX text of its own.
Expression subscripted(const Placeholder& p, std::vector<Expression> subscripts, OptString latex) {
  Subscript s = subscript_placeholder(p, std::move(subscripts));
  s.latex = std::move(latex);
  return subscript_as_expression(std::move(s));
}

// Dereferences p.latex, so p must have a LaTeX text; every placeholder built by placeholder() here
// gets one. With latex "b^{jB}" and index "i" the result is "b^{jB}_{i}".
std::string latex_with(const Placeholder& p, const char* index) { return *p.latex + "_{" + index + "}"; }

// The variable of each class that has one, with the class's size placeholder.
struct ClassVariable {
  DecisionVar variable;
  Placeholder size;
};
using ClassTable = std::array<std::optional<ClassVariable>, 3>;

const ClassVariable& table_entry(const ClassTable& table, VarClass c) {
  const auto& entry = table[static_cast<std::size_t>(c)];
  // Thrown when d has terms for a class whose count is 0, since that class got no variable in
  // build_variables.
  if (!entry) throw std::logic_error(std::string("no ") + class_word(c) + " variable for terms of that class");
  return *entry;
}

// Slot 0 is binary, 1 integer, 2 continuous; a class with a zero count gets neither variable nor
// placeholders. Only integer and continuous variables take lower and upper bound placeholders.
ClassTable build_variables(const QplibTermData& d) {
  ClassTable table;
  if (d.nb != 0) {
    Placeholder n = placeholder("nb", 0, "Number of binary variables", "N^B");
    DecisionVar x = binary_var_new("xb", std::vector<Expression>{placeholder_as_expression(n)}, std::string("x^B"),
                                   std::string("Binary variables"));
    table[0] = ClassVariable{std::move(x), std::move(n)};
  }
  if (d.ni != 0) {
    Placeholder n = placeholder("ni", 0, "Number of integer variables", "N^I");
    Placeholder u = placeholder("ui", 1, "Upper bounds for integer variables", "u^I");
    Placeholder l = placeholder("li", 1, "Lower bounds for integer variables", "l^I");
    DecisionVar x = integer_var_new("xi", std::vector<Expression>{placeholder_as_expression(n)},
                                    DecisionVarBound{std::move(l)}, DecisionVarBound{std::move(u)},
                                    std::string("x^I"), std::string("Integer variables"));
    table[1] = ClassVariable{std::move(x), std::move(n)};
  }
  if (d.nr != 0) {
    Placeholder n = placeholder("nr", 0, "Number of real variables", "N^R");
    Placeholder u = placeholder("ur", 1, "Upper bounds for real variables", "u^R");
    Placeholder l = placeholder("lr", 1, "Lower bounds for real variables", "l^R");
    DecisionVar x = continuous_var_new("xr", std::vector<Expression>{placeholder_as_expression(n)},
                                       DecisionVarBound{std::move(l)}, DecisionVarBound{std::move(u)},
                                       std::string("x^R"), std::string("Real variables"));
    table[2] = ClassVariable{std::move(x), std::move(n)};
  }
  return table;
}

Expression objective_quadratic(const QplibTermData& d, const ClassTable& table) {
  // Starting from 0 and adding one sum per pair keeps the result a valid expression when no pair
  // has terms.
  Expression quad = Expression::integer(0);
  for (Pair p : ds::kPairs) {
    // Pairs without objective coefficients are skipped, so their placeholders never enter the
    // model.
    if (d.objective_terms.coefficients_of(p).empty()) continue;
    const DecisionVar& xp = table_entry(table, ds::pair_first(p)).variable;
    const DecisionVar& xq = table_entry(table, ds::pair_second(p)).variable;
    const std::string name = ds::pair_name(p);
    const std::string desc = pair_description(p);
    const std::string up = upper(name);
    Placeholder q = placeholder("q0_" + name, 1, "Coefficients of " + desc + " terms in the objective function",
                                "Q^{0" + up + "}");
    Placeholder c = placeholder("q0_col_" + name, 2, "Column indices for " + desc + " terms in the objective function",
                                "col^{0" + up + "}");
    // The index runs over the coefficient list q; row i of the column table holds the two column
    // indices of term i, so q0[i] * xp[col[i,0]] * xq[col[i,1]] is summed.
    Element i = range_element("i" + name, length_of(q), "Index for " + desc + " terms in the objective function",
                              std::string("i"));
    Expression ie = element_as_expression(i);
    Expression qi = subscript_as_expression(subscript_placeholder_by_element(std::move(q), i));
    Expression c0 = subscript_as_expression(subscript_placeholder(c, {ie, Expression::integer(0)}));
    Expression c1 = subscript_as_expression(subscript_placeholder(c, {ie, Expression::integer(1)}));
    Expression x0 = subscript_as_expression(subscript_decision_var(xp, {std::move(c0)}));
    Expression x1 = subscript_as_expression(subscript_decision_var(xq, {std::move(c1)}));
    Expression term = expression_mul(expression_mul(std::move(qi), std::move(x0)), std::move(x1));
    quad = expression_add(std::move(quad), sum_over(std::move(i), std::move(term)));
  }
  return quad;
}

// Unlike the sparse quadratic part, each linear coefficient list is dense: its index runs over the
// class's size placeholder and multiplies b0[i] by x[i] directly.
Expression objective_linear(const QplibTermData& d, const ClassTable& table) {
  Expression lin = Expression::integer(0);
  for (VarClass c : ds::kVarClasses) {
    if (d.linear_objective(c).empty()) continue;
    const ClassVariable& entry = table_entry(table, c);
    const std::string letter = ds::class_letter(c);
    const std::string word = class_word(c);
    Placeholder b = placeholder("b0_" + letter, 1, "Coefficients of linear " + word + " terms in the objective function",
                                "b^{0" + upper(letter) + "}");
    Element i = range_element("i" + letter, placeholder_as_expression(entry.size),
                              "Index for " + word + " term linear coefficients (obf function)", std::string("i"));
    Expression bi = subscript_as_expression(subscript_placeholder_by_element(std::move(b), i));
    Expression xi = subscript_as_expression(subscript_decision_var_by_element(entry.variable, i));
    lin = expression_add(std::move(lin), sum_over(std::move(i), expression_mul(std::move(bi), std::move(xi))));
  }
  return lin;
}

// Whether some constraint has a term of the pair (or class).
template <class Records, class Key>
bool constraint_terms_present(const Records& records, Key key) {
  // True as soon as one record has a nonempty coefficient list for the key; an empty record list
  // gives false.
  for (const auto& r : records)
    if (!r.coefficients_of(key).empty()) return true;
  return false;
}

// The placeholders of one kind of term in the constraints (coefficients and columns, their
// rows indexed by constraint k) and the index over the terms of constraint k.
struct ConstraintTermIndex {
  Placeholder coefficients;
  Placeholder columns;
  Element i;
};

// Coefficient tables have a row per constraint number k; the quadratic columns have 3 dimensions
// (k, term, 0 or 1) and the linear ones 2 (k, term). The term index runs to the length of row k,
// so each constraint may have its own number of terms.
ConstraintTermIndex constraint_term_index(const std::string& name, const std::string& what, const char* symbol,
                                          std::uint64_t column_ndim, const Expression& k) {
  const std::string up = upper(name);
  Placeholder coefficients =
      placeholder(name, 2, "Coefficients of " + what + " terms in constraints", symbol + ("^{j" + up + "}"));
  Placeholder columns = placeholder("col_" + name, column_ndim, "Column indices for " + what + " terms in constraints",
                                    "col^{j" + up + "}");
  Subscript row = subscript_placeholder(coefficients, {k});
  // The row takes the coefficients' LaTeX so the length bound displays with the placeholder's
  // symbol.
  row.latex = coefficients.latex;
  Element i = range_element("i_" + name, Expression(subscript_len_at(std::move(row), 0)),
                            "Index for " + what + " terms in a given constraint", std::string("i"));
  return {std::move(coefficients), std::move(columns), std::move(i)};
}

// The sum of all quadratic and linear terms of constraint k, every number read from a
// per-constraint placeholder indexed by k.
Expression constraint_term_sum(Expression k, const QplibTermData& d, const ClassTable& table) {
  Expression quad = Expression::integer(0);
  for (Pair p : ds::kPairs) {
    if (!constraint_terms_present(d.constraint_quadratic_terms, p)) continue;
    const DecisionVar& xp = table_entry(table, ds::pair_first(p)).variable;
    const DecisionVar& xq = table_entry(table, ds::pair_second(p)).variable;
    // Both families call this with the same names, so they share one set of coefficient and column
    // placeholders and differ only in the constraint number k.
    auto [pp, cc, i] = constraint_term_index(ds::pair_name(p), pair_description(p), "Q", 3, k);
    Expression ie = element_as_expression(i);
    // k is copied into each subscript list because it is reused for every term and pair.
    Expression c0 = subscripted(cc, {k, ie, Expression::integer(0)}, latex_with(cc, "i, 0"));
    Expression c1 = subscripted(cc, {k, ie, Expression::integer(1)}, latex_with(cc, "i, 1"));
    Expression coefficient = subscripted(pp, {k, ie}, latex_with(pp, "i"));
    Expression x0 = subscript_as_expression(subscript_decision_var(xp, {std::move(c0)}));
    Expression x1 = subscript_as_expression(subscript_decision_var(xq, {std::move(c1)}));
    Expression term = expression_mul(expression_mul(std::move(coefficient), std::move(x0)), std::move(x1));
    quad = expression_add(std::move(quad), sum_over(std::move(i), std::move(term)));
  }
  Expression lin = Expression::integer(0);
  for (VarClass c : ds::kVarClasses) {
    if (!constraint_terms_present(d.constraint_linear_terms, c)) continue;
    const DecisionVar& x = table_entry(table, c).variable;
    // Linear placeholders are named by the class letter and shown with the symbol b.
    auto [b, cc, i] = constraint_term_index(ds::class_letter(c), class_word(c), "b", 2, k);
    Expression ie = element_as_expression(i);
    Expression coefficient = subscripted(b, {k, ie}, latex_with(b, "i"));
    Expression column = subscripted(cc, {k, ie}, latex_with(cc, "i"));
    Expression xv = subscript_as_expression(subscript_decision_var(x, {std::move(column)}));
    lin = expression_add(std::move(lin), sum_over(std::move(i), expression_mul(std::move(coefficient), std::move(xv))));
  }
  return expression_add(std::move(quad), std::move(lin));
}

// The names and texts of one constraint family: its constraint name and sense, its right-hand-side
// placeholder, its index placeholder and its element.
struct Family {
  const char* name;
  ConstraintSense sense;
  const char* side_name;
  const char* side_description;
  const char* side_latex;
  const char* index_name;
  const char* index_description;
  const char* index_latex;
  const char* element_description;
};

constexpr Family kGreater{"Greater-than-eq", ConstraintSense::GreaterThanEqual,
                          "constr_c_l", ">= Constraint right-hand sides", "c^l",
                          "gte_idx", "Indices of greater-than-eq constraints", "gte",
                          "Index for GTE constraints"};
constexpr Family kLess{"Less-than-eq", ConstraintSense::LessThanEqual,
                       "constr_c_u", "<= Constraint right-hand sides", "c^u",
                       "lte_idx", "Indices of less-than-eq constraint", "lte",
                       "Index for LTE constraints"};

Constraint build_family(const Family& f, const QplibTermData& d, const ClassTable& table) {
  Placeholder side = placeholder(f.side_name, 1, f.side_description, f.side_latex);
  Placeholder index = placeholder(f.index_name, 1, f.index_description, f.index_latex);
  Element j = range_element("j", length_of(index), f.element_description, std::nullopt);
  // k = index[j] is the constraint number, so term rows are picked by the number stored in the
  // index list, not by j; with gte_idx = [2, 5], j = 1 reads row 5 of the term tables but c^l[1].
  Expression k = subscript_as_expression(subscript_placeholder_by_element(std::move(index), j));
  Expression left = constraint_term_sum(std::move(k), d, table);
  Expression right = subscript_as_expression(subscript_placeholder_by_element(std::move(side), j));
  // One constraint per j, with no condition on the index.
  ForallList forall = forall_list_new({ConditionalIndex{std::move(j), std::nullopt}});
  return constraint_new(f.name, f.sense, std::move(left), std::move(right), std::move(forall));
}

}  // namespace

Problem build_qplib_problem(const QplibTermData& d) {
  // A sense of 1 maximizes; any other value minimizes.
  Problem problem = problem_new(d.name, d.sense == 1 ? ProblemSense::Maximize : ProblemSense::Minimize);
  const ClassTable table = build_variables(d);
  Expression quad = objective_quadratic(d, table);
  Expression lin = objective_linear(d, table);
  // The constant is added as a float even when it is zero.
  problem.objective =
      expression_add(expression_add(std::move(quad), std::move(lin)), Expression::floating(d.constant));
  // A family is added only when its index list is nonempty, keyed by its name.
  if (!d.gte_idx.empty()) problem.constraints.insert_or_assign(kGreater.name, build_family(kGreater, d, table));
  if (!d.lte_idx.empty()) problem.constraints.insert_or_assign(kLess.name, build_family(kLess, d, table));
  return problem;
}

}  // namespace orv
