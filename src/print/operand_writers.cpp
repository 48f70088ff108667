// Writers of the leaves: placeholders, elements, decision variables, subscripts, array lengths.
#include "model/expression/checks.hpp"
#include "print/print_context.hpp"
#include "util/stack_guard.hpp"

namespace orv::print {

namespace {

// The LaTeX form of a named leaf: its own text when set, else its name.
void write_name(PrintContext& ctx, const std::string& name, const OptString& latex) {
  ctx.append(ctx.latex() ? latex_text(name, latex) : name);
}

void write_bound(PrintContext& ctx, const DecisionVarBound& b) {
  switch (b.kind()) {
    case DecisionVarBound::Kind::Expression: return write_expression(ctx, b.expression());
    case DecisionVarBound::Kind::Placeholder: return write_placeholder(ctx, b.placeholder());
    case DecisionVarBound::Kind::Subscript: return write_subscript(ctx, b.subscript());
  }
}

}  // namespace

void write_repr_suffix(PrintContext& ctx, const OptString& latex, const OptString& description) {
  if (latex) {
    ctx.append(", latex='");
    ctx.append(*latex);
    ctx.append("'");
  }
  if (description) {
    ctx.append(", description='");
    ctx.append(*description);
    ctx.append("'");
  }
}

void write_placeholder(PrintContext& ctx, const Placeholder& p) {
  if (ctx.mode != PrintMode::Repr) return write_name(ctx, p.name, p.latex);
  ctx.append("Placeholder(name='");
  ctx.append(p.name);
  ctx.append("', ndim=");
  ctx.append(std::to_string(p.ndim));
  write_repr_suffix(ctx, p.latex, p.description);
  ctx.append(")");
}

void write_element(PrintContext& ctx, const Element& e) {
  check_stack();  // sets may chain elements
  if (ctx.mode != PrintMode::Repr) return write_name(ctx, e.name, e.latex);
  ctx.append("Element(name='");
  ctx.append(e.name);
  ctx.append("', belong_to=");
  const BelongTo& set = e.belong_to;
  switch (set.kind()) {
    case BelongTo::Kind::Range:
      ctx.append("(");
      write_expression(ctx, set.range().start);
      ctx.append(", ");
      write_expression(ctx, set.range().end);
      ctx.append(")");
      break;
    case BelongTo::Kind::Placeholder: write_placeholder(ctx, set.placeholder()); break;
    case BelongTo::Kind::Element: write_element(ctx, set.element()); break;
    case BelongTo::Kind::Subscript: write_subscript(ctx, set.subscript()); break;
  }
  write_repr_suffix(ctx, e.latex, e.description);
  ctx.append(")");
}

void write_decision_var(PrintContext& ctx, const DecisionVar& d) {
  if (ctx.mode != PrintMode::Repr) return write_name(ctx, d.name, d.latex);
  ctx.append(decision_var_kind_word(d.kind));
  ctx.append("Var(name='");
  ctx.append(d.name);
  ctx.append("', shape=[");
  for (std::size_t i = 0; i < d.shape.size(); ++i) {
    if (i > 0) ctx.append(", ");
    write_expression(ctx, d.shape[i]);
  }
  ctx.append("]");
  if (d.kind != DecisionVarKind::Binary) {
    ctx.append(", lower_bound=");
    write_bound(ctx, d.lower_bound);
    ctx.append(", upper_bound=");
    write_bound(ctx, d.upper_bound);
  }
  write_repr_suffix(ctx, d.latex, d.description);
  ctx.append(")");
}

void write_subscript(PrintContext& ctx, const Subscript& s) {
  check_stack();  // subscripts may nest
  if (ctx.latex() && s.latex) return ctx.append(*s.latex);
  const SubscriptedVariable& v = s.variable;
  const bool brace = ctx.latex() && subscript_base_needs_braces(v);
  if (brace) ctx.append("{");
  switch (v.kind()) {
    case SubscriptedVariable::Kind::Placeholder: write_placeholder(ctx, v.placeholder()); break;
    case SubscriptedVariable::Kind::Element: write_element(ctx, v.element()); break;
    case SubscriptedVariable::Kind::Variable: write_decision_var(ctx, v.decision_var()); break;
    case SubscriptedVariable::Kind::Subscript: write_subscript(ctx, v.subscript()); break;
  }
  if (brace) ctx.append("}");
  ctx.append(ctx.latex() ? "_{" : "[");
  for (std::size_t i = 0; i < s.subscripts.size(); ++i) {
    if (i > 0) ctx.append(", ");
    write_expression(ctx, s.subscripts[i]);
  }
  ctx.append(ctx.latex() ? "}" : "]");
}

void write_array_length(PrintContext& ctx, const ArrayLength& a) {
  switch (ctx.mode) {
    case PrintMode::Str: ctx.append("len("); break;
    case PrintMode::Repr: ctx.append("ArrayLength(array="); break;
    case PrintMode::Latex: ctx.append("\\mathrm{len}\\left("); break;
  }
  switch (a.array.kind()) {
    case ArrayOperand::Kind::Placeholder: write_placeholder(ctx, a.array.placeholder()); break;
    case ArrayOperand::Kind::Element: write_element(ctx, a.array.element()); break;
    case ArrayOperand::Kind::Subscript: write_subscript(ctx, a.array.subscript()); break;
  }
  ctx.append(ctx.mode == PrintMode::Repr ? ", axis=" : ", ");
  ctx.append(std::to_string(a.axis));
  switch (ctx.mode) {
    case PrintMode::Str: ctx.append(")"); break;
    case PrintMode::Repr:
      write_repr_suffix(ctx, a.latex, a.description);
      ctx.append(")");
      break;
    case PrintMode::Latex: ctx.append("\\right)"); break;
  }
}

}  // namespace orv::print
