#pragma once
// Sum and product of exchange-format functions.
//
// Both keep the lowest form the operation allows (constant, linear, quadratic, polynomial),
// merge terms over the same variables, remove terms whose coefficient became near zero and
// leave a fixed term order: linear terms by id, quadratic entries by (row, column) with
// row <= column, polynomial monomials in graded order (lexicographic after a sum). A sum
// never lowers the form of its operands.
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
// but in O(n log n) for n terms in all: terms accumulate in place and are sorted once.
class FunctionSum {
 public:
  FunctionSum() = default;
  explicit FunctionSum(Function first);
  // A sum in the linear form whose running terms and constant are `running`; `raw` when the
  // terms are one operand taken as it was, not yet summed.
  FunctionSum(Linear running, bool raw);
  FunctionSum(const FunctionSum&) = delete;
  FunctionSum& operator=(const FunctionSum&) = delete;

  void add(Function f);
  // Adds the linear function coefficient * x[id] + constant (no term when `term` is null)
  // without making a Function of it.
  void add_single(const LinearTerm* term, double constant);
  void add_term(Id id, double coefficient) {
    const LinearTerm t{id, coefficient};
    add_single(&t, 0.0);
  }
  // Adds the quadratic function with at most one entry (row <= column) and a present linear
  // part without terms whose constant is `linear_constant`, without making a Function of it.
  void add_quadratic_single(const IdPair* entry, double value, double linear_constant);
  // Room for n linear terms.
  void reserve(std::size_t n) { linear_.log.reserve(n); }
  Function finish();

 private:
  // A linear function being summed. `raw`: its terms are one operand taken as it was, not
  // yet passed through a table. In the linear form the terms are logged as they come and
  // sorted once at the end; as a quadratic's linear part (`eager`) they are kept in a table
  // at once, because the quadratic sum must know at every step whether any is left.
  struct LinearPart {
    bool present = false;
    bool raw = false;
    bool eager = false;
    std::vector<LinearTerm> log;
    Table<Id> table;
    double constant = 0.0;

    void take(Linear l);
    void make_eager();
    void clean();
    // The linear sum of this and l (this first).
    void sum(const Linear& l);
    void sum_term(Id id, double c);
    bool no_terms();
    Linear finish();
  };

  void to_quadratic(Quadratic q);
  void to_polynomial();
  void add_quadratic_entries(const Quadratic& q);
  Quadratic finish_quadratic();
  void poly_add(const Polynomial& p);

  Function::Form form_ = Function::Form::Constant;
  double constant_ = 0.0;
  LinearPart linear_;  // the linear form, or the quadratic form's linear part
  // Quadratic entries: raw (an operand as it was) or in the table.
  bool quad_raw_ = false;
  Quadratic raw_quadratic_;
  Table<IdPair> quad_table_;
  LexTable poly_;
};

}  // namespace orv::xf
