// Writer of sums and products over an index, in the three modes.
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/display.hpp"
#include "model/expression/walk/walk.hpp"
#include "print/print_context.hpp"

namespace orv::print {

namespace {

// The set of the index in text form: "[start..end)", a name, or a subscripted name.
void write_set_text(PrintContext& ctx, const BelongTo& set) {
  // Placeholders and elements fall into the generic branch, which writes their name.
  walk::visit(set, walk::overloaded{
                       [&](const Range& r) { ctx.append(print_range(r, PrintMode::Str)); },
                       [&](const Subscript& s) { ctx.append(subscript_display(s)); },
                       [&](const auto& named) { ctx.append(named.name); },
                   });
}

void write_str(PrintContext& ctx, const ReductionOp& r, const char* word) {
  ctx.append(word);
  ctx.append("(");
  ctx.append(r.index.name);
  ctx.append(" in ");
  write_set_text(ctx, r.index.belong_to);
  if (r.condition) {
    ctx.append(" s.t. ");
    write_condition(ctx, *r.condition);
  }
  ctx.append(", ");
  // The operand is judged against the reduction's own entry, so a sum operand x + y is written as
  // (x + y) while a product x * y stays bare.
  write_expression(ctx, r.operand);
  ctx.append(")");
}

void write_repr(PrintContext& ctx, const ReductionOp& r, const char* word) {
  ctx.append(word);
  ctx.append("(");
  // Representation writes the index element through write_element and has no s.t. word; a
  // condition, when present, becomes its own argument.
  write_element(ctx, r.index);
  ctx.append(", ");
  if (r.condition) {
    write_condition(ctx, *r.condition);
    ctx.append(", ");
  }
  write_expression(ctx, r.operand);
  ctx.append(")");
}

// With a condition, \substack{ opens right after \sum_{, so each branch closes two braces. A range
// gives \sum_{\substack{i = 0\\<cond>}}^{<end - 1>}, and any other set gives \sum_{\substack{i \in
// S\\<cond>}}.
void write_latex(PrintContext& ctx, const ReductionOp& r) {
  ctx.append(r.kind == ReductionOpKind::Sum ? "\\sum_{" : "\\prod_{");
  if (r.condition) ctx.append("\\substack{");
  write_element(ctx, r.index);
  const BelongTo& set = r.index.belong_to;
  if (set.kind() == BelongTo::Kind::Range) {
    ctx.append(" = ");
    write_expression(ctx, set.range().start);
    if (r.condition) {
      ctx.append("\\\\");
      write_condition(ctx, *r.condition);
      ctx.append("}");
    }
    ctx.append("}^{");
    // The range is half-open: the last index is end - 1.
    const Expression last = expression_sub(set.range().end, Expression::integer(1));
    // As a parent, a NumberLit entry has shape Never, so end - 1 is never wrapped. Under the
    // reduction's entry, an Add would be written in parentheses.
    ctx.push({static_cast<std::uint8_t>(ExprKind::NumberLit), 0});
    write_expression(ctx, last);
    ctx.pop();
    ctx.append("}");
  } else {
    ctx.append(" \\in ");
    walk::visit(set, walk::overloaded{
                         [](const Range&) {},
                         [&](const Subscript& s) { write_subscript(ctx, s); },
                         [&](const auto& named) { ctx.append(named.name); },
                     });
    if (r.condition) {
      ctx.append("\\\\");
      write_condition(ctx, *r.condition);
      ctx.append("}}");
    } else {
      ctx.append("}");
    }
  }
  ctx.append(" ");
  write_expression(ctx, r.operand);
}

}  // namespace

void write_reduction_op(PrintContext& ctx, const ReductionOp& r) {
  const char* word = r.kind == ReductionOpKind::Sum ? "sum" : "prod";
  switch (ctx.mode) {
    case PrintMode::Str: return write_str(ctx, r, word);
    case PrintMode::Repr: return write_repr(ctx, r, word);
    case PrintMode::Latex: return write_latex(ctx, r);
  }
}

}  // namespace orv::print
