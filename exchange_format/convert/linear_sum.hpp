#pragma once
// The one accumulator of linear sums: constant and linear operands added one by one with the
// very results of vantor_function_add, which the function arithmetic (FunctionSum) and the
// interpreter's conversion (its open sums and templates) both sum with.
//
// A constant operand adds to the constant. The first linear operand's terms are taken as they
// are ("raw"); from the second on the terms are those of a removing table fed in arrival order,
// which finishing replays in one pass (canonical_linear_terms), so that adding a term costs
// a store. Operands' constants are added as vantor_function_add adds them: the first linear
// operand's constant plus the running one, the running one plus each later one's (a single
// term's, operand first).
//
// The terms are logged at the end of a buffer from start() on, which the sum may share: a sum
// nested in this one logs its terms right after this one's and, once finished, they are in
// place as one linear operand of this one. In the eager form (a quadratic's linear part, which
// must know after every operand whether any term is left) they go into a table at once.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "exchange_format/convert/tables.hpp"
#include "exchange_format/messages.hpp"

namespace orv::xf {

class LinearSum {
 public:
  // A sum of no operand yet (the constant 0.0) whose terms go to the end of `terms`.
  explicit LinearSum(std::vector<LinearTerm>& terms) : terms_(&terms), start_(terms.size()), tidy_(start_) {}
  LinearSum(const LinearSum&) = delete;
  LinearSum& operator=(const LinearSum&) = delete;

  // Whether a linear operand has joined (else the sum is the constant()).
  bool linear() const { return linear_; }
  double constant() const { return constant_; }
  std::size_t start() const { return start_; }
  std::vector<LinearTerm>& buffer() { return *terms_; }

  // ---- Operands.

  void add_constant(double c) { constant_ = add_ordered(constant_, c); }
  // A linear operand whose terms were just logged (appended to the buffer), with constant c.
  void add_linear(double c) { constant_ = join() ? add_ordered(c, constant_) : add_ordered(constant_, c); }
  // A linear operand, its terms logged here.
  void add_linear(Linear l);
  // The linear operand coefficient * x[id] (no term unless `has_term`) plus `constant`; not in
  // the eager form, whose operands come whole.
  void add_single(bool has_term, Id id, double coefficient, double constant) {
    // The term from its two values, not copied from memory (that stalls on the two stores).
    if (has_term) terms_->emplace_back(LinearTerm{id, coefficient});
    join();
    constant_ = add_ordered(constant, constant_);
  }
  // The sum becomes the one linear operand l, its terms and constant as they are (raw).
  void take(Linear l);
  // Continues the sum `other` (whose buffer gives up its terms), in this one's buffer.
  void take(LinearSum& other);
  // The sum becomes the constant c, of no operand yet.
  void assign_constant(double c);

  // For loops that add many single operands with add_single's arithmetic in locals of their own
  // (their terms logged): the sum after `count` of them, whose constant came to `constant`.
  void added_singles(std::size_t count, double constant) {
    join();
    if (count > 1) raw_ = false;
    constant_ = constant;
  }
  // Marks a linear operand joined; whether it is the first (then the terms are raw).
  bool join() {
    const bool first = !linear_;
    linear_ = true;
    raw_ = first;
    return first;
  }

  // ---- Canonical shape. The logged terms buffer()[start(), tidy()) are known to be in it
  // already (ids ascending, each once, none near zero): when that is all of them, finishing
  // leaves them as they are. Loops that log terms in order keep it up to date.
  std::size_t tidy() const { return tidy_; }
  void set_tidy(std::size_t end) { tidy_ = end; }
  // Extends tidy() over the logged terms that keep the shape.
  void extend_tidy();

  // ---- The eager form: terms kept in a table from now on.
  void make_eager();
  // Whether the sum has no term left (in the logged form, the terms are put in canonical shape
  // to tell).
  bool no_terms();

  // ---- The result.
  // Puts the logged terms in canonical shape in place (unless raw): the result's terms are then
  // buffer()[start(), end), its constant constant().
  void finish_in_place() {
    if (!linear_ || raw_) return;
    if (eager_) {
      finish_table();
    } else if (tidy_ != terms_->size()) {
      canonicalize();
    }
  }
  // The result as a Linear, the terms taken out of the buffer; the sum is then empty again
  // (the constant 0.0, no operand), in the eager form if it was.
  Linear finish();
  // Drops every operand: the constant 0.0 again, in the eager form if `eager`.
  void clear(bool eager);

 private:
  // Raw terms in the eager form go into the table.
  void clean();
  // finish_in_place of the logged terms, and of the eager form's table.
  void canonicalize();
  void finish_table();

  std::vector<LinearTerm>* terms_;
  std::size_t start_;
  std::size_t tidy_;
  bool linear_ = false;
  bool raw_ = false;  // the terms are one linear operand's, taken as they were
  bool eager_ = false;
  double constant_ = 0.0;
  std::unique_ptr<Table<Id>> table_;  // the eager form's terms (once not raw)
};

}  // namespace orv::xf
