// Writer of sums and products over an index, in the three modes.
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "print/print_context.hpp"

namespace orv::print {

namespace {

// The set of the index in text form: "[start..end)", a name, or a subscripted name.
void write_set_text(PrintContext& ctx, const BelongTo& set) {
  switch (set.kind()) {
    case BelongTo::Kind::Range: ctx.append(print_range(set.range(), PrintMode::Str)); return;
    case BelongTo::Kind::Placeholder: ctx.append(set.placeholder().name); return;
    case BelongTo::Kind::Element: ctx.append(set.element().name); return;
    case BelongTo::Kind::Subscript:
      ctx.append(subscripted_variable_display(set.subscript().variable));
      ctx.append(subscripts_display(set.subscript().subscripts));
      return;
  }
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
  write_expression(ctx, r.operand);
  ctx.append(")");
}

void write_repr(PrintContext& ctx, const ReductionOp& r, const char* word) {
  ctx.append(word);
  ctx.append("(");
  write_element(ctx, r.index);
  ctx.append(", ");
  if (r.condition) {
    write_condition(ctx, *r.condition);
    ctx.append(", ");
  }
  write_expression(ctx, r.operand);
  ctx.append(")");
}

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
    ctx.push({static_cast<std::uint8_t>(ExprKind::NumberLit), 0});
    write_expression(ctx, last);
    ctx.pop();
    ctx.append("}");
  } else {
    ctx.append(" \\in ");
    switch (set.kind()) {
      case BelongTo::Kind::Placeholder: ctx.append(set.placeholder().name); break;
      case BelongTo::Kind::Element: ctx.append(set.element().name); break;
      case BelongTo::Kind::Subscript: write_subscript(ctx, set.subscript()); break;
      case BelongTo::Kind::Range: break;
    }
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
