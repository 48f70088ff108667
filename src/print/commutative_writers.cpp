// Writers of sums (with their subtraction forms), products, minima and maxima.
#include "model/expression/checks.hpp"
#include "print/print_context.hpp"

namespace orv::print {

namespace {

// Pushed around the factors that follow a negated coefficient, so write_expression sees them as
// operands of a product.
constexpr PrecedenceEntry kMulEntry{static_cast<std::uint8_t>(ExprKind::CommutativeOp),
                                    static_cast<std::uint8_t>(CommutativeOpKind::Mul)};

bool is_minus_one(const Expression& e) {
  if (!e.is_number()) return false;
  const NumericValue& v = e.number();
  // Integer and float values are each compared in their own field, so both -1 and -1.0 match.
  return v.is_integer() ? v.i == -1 : v.f == -1.0;
}

bool is_negative_literal(const Expression& e) { return e.is_number() && e.number().sign_bit(); }

const char* product_separator(const PrintContext& ctx) { return ctx.latex() ? " \\cdot " : " * "; }

// The number text of a negative literal without its minus sign.
void append_magnitude(PrintContext& ctx, const NumericValue& v) {
  std::string text = number_text(v);
  // Only one leading '-' is dropped, so '-2.5' becomes '2.5'; a text without one is copied
  // unchanged.
  ctx.append(!text.empty() && text.front() == '-' ? text.substr(1) : text);
}

// "- " and the factors after the leading coefficient, judged as the factors of a product.
void write_negated_factors(PrintContext& ctx, const TermList& factors) {
  // Turns the ' + ' that write_sum wrote before this term into ' - ': 'a + ' is cut to 'a ' and '-
  // ' follows; a first term gets a bare '- '.
  strip_trailing_plus(ctx);
  ctx.append("- ");
  const NumericValue& coefficient = factors.front().number();
  const bool unit = is_minus_one(factors.front());
  // A coefficient of exactly -1 is dropped, so -1 * x reads '- x' while -2 * x reads '- 2 * x'.
  if (!unit) append_magnitude(ctx, coefficient);
  // With no factor after the coefficient, only its magnitude is written.
  if (factors.size() < 2) return;
  if (!unit) ctx.append(product_separator(ctx));
  ctx.push(kMulEntry);
  write_product_terms(ctx, factors.begin() + 1, factors.size() - 1);
  ctx.pop();
}

void write_sum(PrintContext& ctx, const TermList& terms) {
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) ctx.append(" + ");
    const Expression& term = terms[i];
    // A term with its own LaTeX text is written as it stands, without the minus rewriting.
    if (ctx.latex() && expression_custom_latex(term)) {
      write_expression(ctx, term);
      continue;
    }
    const bool is_product =
        term.is(ExprKind::CommutativeOp) && term.commutative().kind == CommutativeOpKind::Mul &&
        !term.commutative().terms.empty();
    // Repr rewrites only products led by -1; Str and LaTeX also rewrite negative literals and
    // products led by any negative literal.
    if (ctx.mode == PrintMode::Repr) {
      if (is_product && is_minus_one(term.commutative().terms.front())) {
        write_negated_factors(ctx, term.commutative().terms);
        continue;
      }
    } else {
      if (is_negative_literal(term)) {
        strip_trailing_plus(ctx);
        ctx.append("- ");
        append_magnitude(ctx, term.number());
        continue;
      }
      if (is_product && is_negative_literal(term.commutative().terms.front())) {
        write_negated_factors(ctx, term.commutative().terms);
        continue;
      }
    }
    write_expression(ctx, term);
  }
}

}  // namespace

void strip_trailing_plus(PrintContext& ctx) {
  std::string& out = ctx.output;
  // Only a '+ ' at the very end is removed; any other ending leaves the output as it is.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "+ ") == 0) out.resize(out.size() - 2);
}

void write_product_terms(PrintContext& ctx, const Expression* factors, std::size_t count) {
  std::size_t first = 0;
  // A leading -1 becomes '- ' and the remaining factors follow, so -1 * x * y prints '- x * y'; a
  // count of zero writes nothing.
  if (count > 0 && is_minus_one(factors[0])) {
    ctx.append("- ");
    first = 1;
  }
  for (std::size_t i = first; i < count; ++i) {
    if (i > first) ctx.append(product_separator(ctx));
    write_expression(ctx, factors[i]);
  }
}

void write_commutative_op(PrintContext& ctx, const CommutativeOp& c) {
  switch (c.kind) {
    case CommutativeOpKind::Add: return write_sum(ctx, c.terms);
    case CommutativeOpKind::Mul: return write_product_terms(ctx, c.terms.begin(), c.terms.size());
    case CommutativeOpKind::Min:
    // Min and Max leave the switch for the call form below; every other kind has already returned.
    case CommutativeOpKind::Max: break;
  }
  const bool min = c.kind == CommutativeOpKind::Min;
  if (ctx.latex())
    ctx.append(min ? "\\min\\left(" : "\\max\\left(");
  else
    ctx.append(min ? "min(" : "max(");
  for (std::size_t i = 0; i < c.terms.size(); ++i) {
    if (i > 0) ctx.append(", ");
    write_expression(ctx, c.terms[i]);
  }
  ctx.append(ctx.latex() ? "\\right)" : ")");
}

}  // namespace orv::print
