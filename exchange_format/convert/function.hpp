#pragma once
// Sum and product of exchange-format functions.
//
// Both keep the lowest form the operation allows (constant, linear, quadratic, polynomial),
// merge terms over the same variables, remove terms whose coefficient became near zero and
// leave a fixed term order: linear terms by id, quadratic entries by (row, column) with
// row <= column, polynomial monomials in graded order (lexicographic after a sum). A sum
// never lowers the form of its operands.
#include "exchange_format/convert/linear_sum.hpp"
#include "exchange_format/convert/quadratic.hpp"
#include "exchange_format/convert/tables.hpp"
#include "exchange_format/messages.hpp"

namespace orv::xf {

// a + b and a * b; both consume their operands. InvariantError "Empty Function" when an
// operand has no form (the first operand is checked first).
Function vantor_function_add(Function a, Function b);
Function vantor_function_mul(Function a, Function b);

// The linear function coefficient * x[id].
Linear vantor_linear_term(Id id, double coefficient);

// f scaled by c in place (c == 0.0 empties f, keeping its form).
void scale_function(Function& f, double c);

// The running sum a_1 + a_2 + ... + a_n, starting from the constant 0.0 (or from a first
// operand), with the very result of adding the operands one by one with vantor_function_add,
// but in O(n log n) for n terms in all: terms accumulate in place and are sorted once. While
// the sum is constant or linear, and for a quadratic's linear part, it is a LinearSum.
class FunctionSum {
 public:
  FunctionSum() : linear_(log_) {}
  explicit FunctionSum(Function first);
  // Continues `running` (constant or linear), which gives up its terms.
  explicit FunctionSum(LinearSum& running);
  FunctionSum(const FunctionSum&) = delete;
  FunctionSum& operator=(const FunctionSum&) = delete;

  void add(Function f);
  // Adds the linear function coefficient * x[id] + constant (no term when `term` is null)
  // without making a Function of it.
  void add_single(const LinearTerm* term, double constant);
  // Adds the quadratic function with at most one entry (row <= column) and a present linear
  // part without terms whose constant is `linear_constant`, without making a Function of it.
  void add_quadratic_single(const IdPair* entry, double value, double linear_constant);
  Function finish();

 private:
  void to_quadratic(Quadratic q);
  void to_polynomial();
  // The entries of the running quadratic in the table (no longer the first operand's as they were).
  void table_quadratic();
  void add_quadratic_entries(const Quadratic& q);
  // The running linear function, then `first`'s linear part before it: the linear sum of the
  // two, `first`'s first.
  void put_first(Linear first);
  // The quadratic sum's linear part after a sum with another one: dropped when it has no term
  // and its constant is 0.0.
  void drop_empty_linear();
  Quadratic finish_quadratic();
  void poly_add(const Polynomial& p);

  Function::Form form_ = Function::Form::Constant;
  // The constant or linear form, or the quadratic form's linear part (eager; absent unless
  // linear()).
  std::vector<LinearTerm> log_;
  LinearSum linear_;
  // Quadratic entries: raw (an operand as it was) or in the table.
  bool quad_raw_ = false;
  Quadratic raw_quadratic_;
  Table<IdPair> quad_table_;
  LexTable poly_;
};

}  // namespace orv::xf
