/*
 * Sums and products of Functions in their four forms (constant, linear, quadratic, polynomial). A
 * product dispatches on the operands' forms: a constant scales the other operand in place, two
 * linear functions give a quadratic, and every other pair becomes two monomial lists multiplied
 * term by term. A sum goes through FunctionSum, which holds one running form in form_ and raises
 * it as operands of higher forms arrive. Constant and linear parts live in the LinearSum linear_,
 * the first quadratic's entries stay raw until another quadratic arrives and are then tabled in
 * quad_table_, and monomials go into poly_. finish() builds the result once, after all add calls.
 */
#include "exchange_format/convert/function.hpp"

#include <utility>

namespace orv::xf {

namespace {

void require_form(const Function& f) {
  if (f.form() == Function::Form::None) throw InvariantError("Empty Function");
}

// Quadratic entries are keyed with the smaller id first, so (5, 2) and (2, 5) both become the key
// (2, 5).
IdPair ordered(Id a, Id b) { return a <= b ? IdPair{a, b} : IdPair{b, a}; }

// Polynomial product of two term lists: a keeping graded table, then removal of the
// near-zero sums.
Polynomial polynomial_product(const std::vector<Monomial>& a, const std::vector<Monomial>& b) {
  GradedTable keeping;
  std::vector<Id> key;
  for (const Monomial& s : a) {
    for (const Monomial& t : b) {
      key.clear();
      key.reserve(s.ids.size() + t.ids.size());
      key.insert(key.end(), s.ids.begin(), s.ids.end());
      key.insert(key.end(), t.ids.begin(), t.ids.end());
      // Sorting the concatenated ids makes the key a multiset of variables: x2*x1 times x1 gives
      // {1, 1, 2}, the same key as x1*x1 times x2, so both products land on one entry.
      std::sort(key.begin(), key.end());
      // try_emplace starts a new key at 0.0 and leaves an existing one untouched, so the +=
      // accumulates every pair that yields the same key.
      auto [it, inserted] = keeping.try_emplace(key, 0.0);
      it->second += t.coefficient * s.coefficient;
    }
  }
  Polynomial out;
  out.terms.reserve(keeping.size());
  // Cancellation is judged on the full sums: 2*x1 from one pair and -2*x1 from another are dropped
  // together here, never per pair.
  for (auto& [ids, c] : keeping)
    if (!near_zero(c)) out.terms.push_back(Monomial{ids, c});
  return out;
}

}  // namespace

Linear vantor_linear_term(Id id, double coefficient) {
  Linear l;
  l.terms.push_back({id, coefficient});
  return l;
}

// Only coefficients and constants are multiplied; when c is nonzero no term is removed, however
// small the products become.
void scale_function(Function& f, double c) {
  switch (f.form()) {
    case Function::Form::None: throw InvariantError("Empty Function");
    case Function::Form::Constant: f = Function::constant(f.as_constant() * c); return;
    case Function::Form::Linear: {
      Linear& l = f.as_linear();
      // Multiplying by zero would leave every term at 0.0; the function is emptied instead,
      // keeping the Linear form with no terms and constant 0.0.
      if (c == 0.0) {
        l = Linear{};
        return;
      }
      for (LinearTerm& t : l.terms) t.coefficient *= c;
      l.constant *= c;
      return;
    }
    case Function::Form::Quadratic: {
      Quadratic& q = f.as_quadratic();
      if (c == 0.0) {
        // The emptied quadratic keeps a linear part that is present, without terms, with constant
        // 0.0.
        q = Quadratic{};
        q.linear = Linear{};
        return;
      }
      for (double& v : q.values) v *= c;
      if (q.linear) {
        for (LinearTerm& t : q.linear->terms) t.coefficient *= c;
        q.linear->constant *= c;
      }
      return;
    }
    case Function::Form::Polynomial: {
      Polynomial& p = f.as_polynomial();
      if (c == 0.0) {
        // The polynomial form is kept with no monomials.
        p.terms.clear();
        return;
      }
      for (Monomial& m : p.terms) m.coefficient *= c;
      return;
    }
  }
}

Function vantor_function_add(Function a, Function b) {
  require_form(a);
  require_form(b);
  FunctionSum sum(std::move(a));
  sum.add(std::move(b));
  return sum.finish();
}

Function vantor_function_mul(Function a, Function b) {
  require_form(a);
  require_form(b);
  using F = Function::Form;
  const F fa = a.form(), fb = b.form();
  if (fa == F::Constant && fb == F::Constant) return Function::constant(a.as_constant() * b.as_constant());
  // A constant operand scales the other in place, so the result keeps the other's form: 3 times
  // (x1 + 1) gives the Linear 3*x1 + 3.
  if (fa == F::Constant) {
    scale_function(b, a.as_constant());
    return b;
  }
  if (fb == F::Constant) {
    scale_function(a, b.as_constant());
    return a;
  }
  // Two linear functions give a quadratic through linear_product; every remaining pair, quadratic
  // times linear included, ends as a polynomial.
  if (fa == F::Linear && fb == F::Linear) return Function::quadratic(linear_product(a.as_linear(), b.as_linear()));
  // The list built for one operand depends on the other's form: a linear and quadratic pair each
  // use their term_list helper, while a pair involving a polynomial converts the other side to a
  // full polynomial first.
  auto terms = [](const Function& f, F other) -> std::vector<Monomial> {
    switch (f.form()) {
      case F::Linear:
        // With a quadratic: a quadratic without entries; with a polynomial: converted.
        if (other == F::Quadratic) return linear_term_list(f.as_linear());
        return linear_to_polynomial(f.as_linear()).terms;
      case F::Quadratic:
        if (other == F::Polynomial) return quadratic_to_polynomial(f.as_quadratic()).terms;
        return quadratic_term_list(f.as_quadratic());
      case F::Polynomial: return f.as_polynomial().terms;
      // Constant and None operands never reach here: both are handled or rejected above.
      default: return {};
    }
  };
  // Each side's list depends on the other side's form, so a is converted with fb and b with fa.
  return Function::polynomial(polynomial_product(terms(a, fb), terms(b, fa)));
}

// ---------------------------------------------------------------------------------------------
// FunctionSum.

FunctionSum::FunctionSum(Function first) : FunctionSum() {
  require_form(first);
  switch (first.form()) {
    case Function::Form::None: break;
    // A constant first operand only sets the running constant; form_ stays Constant from the
    // default constructor and no linear operand has joined.
    case Function::Form::Constant: linear_.assign_constant(first.as_constant()); break;
    case Function::Form::Linear:
      form_ = Function::Form::Linear;
      linear_.take(std::move(first.as_linear()));
      break;
    case Function::Form::Quadratic: {
      Quadratic& q = first.as_quadratic();
      // The linear part goes into linear_ before to_quadratic, so it is raw when make_eager runs
      // and stays in the buffer instead of being tabled.
      if (q.linear) linear_.take(std::move(*q.linear));
      to_quadratic(std::move(q));
      break;
    }
    case Function::Form::Polynomial:
      form_ = Function::Form::Polynomial;
      poly_add(first.as_polynomial());
      break;
  }
}

FunctionSum::FunctionSum(LinearSum& running)
    : form_(running.linear() ? Function::Form::Linear : Function::Form::Constant), linear_(log_) {
  // take copies running's logged terms into log_ and leaves running empty.
  linear_.take(running);
}

void FunctionSum::to_quadratic(Quadratic q) {
  // The entries of the first quadratic are kept as they are.
  form_ = Function::Form::Quadratic;
  // From here on linear_ keeps its terms in a table, because drop_empty_linear must tell after
  // each operand whether any term is left.
  linear_.make_eager();
  quad_raw_ = true;
  raw_quadratic_ = std::move(q);
  // The linear part now lives in linear_; left in raw_quadratic_, it would come back out of
  // finish_quadratic when linear_ has no linear operand.
  raw_quadratic_.linear.reset();
}

void FunctionSum::table_quadratic() {
  // Only the first quadratic operand is kept raw; once tabled, later calls return here at once.
  if (!quad_raw_) return;
  const Quadratic& p = raw_quadratic_;
  quad_table_.clear();
  quad_table_.reserve(p.rows.size());
  // Entries are keyed by unordered pair: (3, 1) with 2.0 and (1, 3) with 0.5 both go to key (1,
  // 3).
  for (std::size_t k = 0; k < p.rows.size(); ++k) quad_table_.add(ordered(p.rows[k], p.columns[k]), p.values[k]);
  raw_quadratic_ = Quadratic{};
  quad_raw_ = false;
}

void FunctionSum::add_quadratic_entries(const Quadratic& q) {
  check_quadratic(q);
  table_quadratic();
  for (std::size_t k = 0; k < q.rows.size(); ++k) quad_table_.add(ordered(q.rows[k], q.columns[k]), q.values[k]);
}

void FunctionSum::put_first(Linear first) {
  // The running sum is finished and replayed after `first`, so `first` becomes the raw first
  // operand and its constant comes before the running one in add_ordered.
  Linear mine = linear_.finish();
  linear_.take(std::move(first));
  linear_.add_linear(std::move(mine));
}

void FunctionSum::drop_empty_linear() {
  // clear(true) keeps the eager form but resets linear(), so finish_quadratic leaves the result's
  // linear part absent; x1 + 1 plus -x1 - 1 ends this way.
  if (linear_.no_terms() && linear_.constant() == 0.0) linear_.clear(true);
}

Quadratic FunctionSum::finish_quadratic() {
  Quadratic out;
  // A raw first operand is moved out with its entries in their original order and orientation;
  // only a tabled sum is rebuilt through pair_table_to_quadratic.
  if (quad_raw_) {
    out = std::move(raw_quadratic_);
    raw_quadratic_ = Quadratic{};
  } else {
    out = pair_table_to_quadratic(quad_table_);
  }
  // linear_.finish() empties linear_ and makes it non-eager, so the linear part is handed out
  // once.
  if (linear_.linear()) out.linear = linear_.finish();
  return out;
}

void FunctionSum::poly_add(const Polynomial& p) {
  for (const Monomial& m : p.terms) add_removing(poly_, m.ids, m.coefficient);
}

void FunctionSum::to_polynomial() {
  // The running function, converted, comes first in the polynomial sum.
  Polynomial converted;
  // Finishing the running form empties linear_ (and the quadratic entries), so from here on only
  // poly_ carries the sum.
  switch (form_) {
    case Function::Form::Linear: converted = linear_to_polynomial(linear_.finish()); break;
    case Function::Form::Quadratic: converted = quadratic_to_polynomial(finish_quadratic()); break;
    default: break;
  }
  form_ = Function::Form::Polynomial;
  poly_.clear();
  poly_add(converted);
}

void FunctionSum::add_single(const LinearTerm* term, double constant) {
  switch (form_) {
    case Function::Form::None:
    case Function::Form::Constant:
    case Function::Form::Linear:
      form_ = Function::Form::Linear;
      // In the constant and linear forms the term goes straight into the buffer; a null term still
      // makes the form Linear, as adding a Linear with no terms would.
      linear_.add_single(term != nullptr, term != nullptr ? term->id : 0, term != nullptr ? term->coefficient : 0.0,
                         constant);
      return;
    // In the quadratic and polynomial forms the single term is wrapped in a Linear and goes
    // through add, which holds the rules for those forms.
    default: {
      Linear l;
      if (term != nullptr) l.terms.push_back(*term);
      l.constant = constant;
      add(Function::linear(std::move(l)));
      return;
    }
  }
}

void FunctionSum::add_quadratic_single(const IdPair* entry, double value, double linear_constant) {
  auto single = [&] {
    Quadratic q;
    if (entry != nullptr) {
      q.rows.push_back(entry->first);
      q.columns.push_back(entry->second);
      q.values.push_back(value);
    }
    return q;
  };
  switch (form_) {
    case Function::Form::None:
    case Function::Form::Constant:
      // A linear part without terms joins the running constant.
      linear_.add_linear(linear_constant);
      // The single entry is kept raw; with a null entry the quadratic has none.
      to_quadratic(single());
      return;
    case Function::Form::Linear:
      // The running linear function follows the quadratic's own linear part, as in add's
      // Linear-plus-Quadratic case.
      put_first(Linear{{}, linear_constant});
      to_quadratic(single());
      return;
    case Function::Form::Quadratic:
      // From the second quadratic on, entries are tabled, so this entry joins the earlier ones by
      // pair.
      table_quadratic();
      if (entry != nullptr) quad_table_.add(*entry, value);
      // An existing linear part absorbs the constant and is dropped if it ends up with no term and
      // constant 0.0; an absent one is created from the constant alone, even 0.0.
      if (linear_.linear()) {
        linear_.add_linear(Linear{{}, linear_constant});
        drop_empty_linear();
      } else {
        linear_.take(Linear{{}, linear_constant});
      }
      return;
    case Function::Form::Polynomial: {
      // In the polynomial form a full quadratic Function is built, linear part included, and
      // converted by add.
      Quadratic q = single();
      q.linear = Linear{{}, linear_constant};
      add(Function::quadratic(std::move(q)));
      return;
    }
  }
}

void FunctionSum::add(Function f) {
  require_form(f);
  using F = Function::Form;
  switch (form_) {
    case F::None:
    case F::Constant:
      switch (f.form()) {
        case F::None: return;
        case F::Constant: linear_.add_constant(f.as_constant()); return;
        case F::Linear:
          // Its terms unchanged, its constant plus the running one.
          form_ = F::Linear;
          linear_.add_linear(std::move(f.as_linear()));
          return;
        case F::Quadratic: {
          Quadratic& q = f.as_quadratic();
          // Its linear part with the running constant added, or one of that constant alone.
          if (q.linear) {
            linear_.add_linear(std::move(*q.linear));
          } else {
            // join() marks a linear part present without terms, so the running constant becomes
            // that part's constant.
            linear_.join();
          }
          to_quadratic(std::move(q));
          return;
        }
        case F::Polynomial: {
          // The running constant is read before clear(false) and added back after the polynomial's
          // monomials as the monomial with no ids, only when nonzero.
          const double constant = linear_.constant();
          linear_.clear(false);
          form_ = F::Polynomial;
          poly_add(f.as_polynomial());
          if (constant != 0.0) add_removing(poly_, std::vector<Id>{}, constant);
          return;
        }
      }
      return;
    case F::Linear:
      switch (f.form()) {
        case F::None: return;
        case F::Constant: linear_.add_constant(f.as_constant()); return;
        case F::Linear: linear_.add_linear(std::move(f.as_linear())); return;
        case F::Quadratic: {
          Quadratic& q = f.as_quadratic();
          // The quadratic's linear part first, then the running linear function.
          if (q.linear) put_first(std::move(*q.linear));
          to_quadratic(std::move(q));
          return;
        }
        case F::Polynomial:
          // to_polynomial converts the running linear function first, so its monomials precede the
          // operand's.
          to_polynomial();
          poly_add(f.as_polynomial());
          return;
      }
      return;
    case F::Quadratic:
      switch (f.form()) {
        case F::None: return;
        case F::Constant:
          // A quadratic with no linear part gains one from the constant, even 0.0, while an
          // existing part only absorbs it.
          if (linear_.linear()) {
            linear_.add_constant(f.as_constant());
          } else {
            linear_.take(Linear{{}, f.as_constant()});
          }
          return;
        case F::Linear:
          if (linear_.linear()) {
            linear_.add_linear(std::move(f.as_linear()));
          } else {
            linear_.take(std::move(f.as_linear()));
          }
          return;
        case F::Quadratic: {
          Quadratic& q = f.as_quadratic();
          // Entries are tabled before the linear parts are summed; an operand without a linear
          // part leaves the running one untouched.
          add_quadratic_entries(q);
          if (q.linear) {
            if (linear_.linear()) {
              linear_.add_linear(std::move(*q.linear));
              drop_empty_linear();
            } else {
              linear_.take(std::move(*q.linear));
            }
          }
          return;
        }
        case F::Polynomial:
          to_polynomial();
          poly_add(f.as_polynomial());
          return;
      }
      return;
    case F::Polynomial:
      switch (f.form()) {
        case F::None: return;
        case F::Constant:
          // A zero constant leaves poly_ unchanged; a nonzero one is the monomial with no ids.
          if (f.as_constant() != 0.0) add_removing(poly_, std::vector<Id>{}, f.as_constant());
          return;
        case F::Linear: poly_add(linear_to_polynomial(f.as_linear())); return;
        case F::Quadratic: poly_add(quadratic_to_polynomial(f.as_quadratic())); return;
        case F::Polynomial: poly_add(f.as_polynomial()); return;
      }
      return;
  }
}

Function FunctionSum::finish() {
  switch (form_) {
    case Function::Form::None:
    // None and Constant both finish as the running constant, 0.0 for a sum that got no operand.
    case Function::Form::Constant: return Function::constant(linear_.constant());
    case Function::Form::Linear: return Function::linear(linear_.finish());
    case Function::Form::Quadratic: return Function::quadratic(finish_quadratic());
    case Function::Form::Polynomial: {
      Polynomial p;
      p.terms.reserve(poly_.size());
      // Monomials come out in poly_'s iteration order, and poly_ is emptied afterwards.
      for (auto& [ids, c] : poly_) p.terms.push_back(Monomial{ids, c});
      poly_.clear();
      return Function::polynomial(std::move(p));
    }
  }
  // Reached only for a form_ value outside the enumerators.
  return Function::constant(0.0);
}

}  // namespace orv::xf
