// Writers of the leaves: placeholders, elements, decision variables, subscripts, array lengths.
#include "model/expression/checks.hpp"
#include "model/expression/walk/walk.hpp"
#include "print/print_context.hpp"

namespace orv::print {

namespace {

// The LaTeX form of a named leaf: its own text when set, else its name.
void write_name(PrintContext& ctx, const std::string& name, const OptString& latex) {
  // Reached only in Str and LaTeX modes; Str always writes the bare name.
  ctx.append(ctx.latex() ? latex_text(name, latex) : name);
}

}  // namespace

// Only the fields that are set are added, each single-quoted, so a latex of x_1 appends ",
// latex='x_1'".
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
  // A placeholder a of one dimension gives Placeholder(name='a', ndim=1) before its optional
  // fields.
  ctx.append(std::to_string(p.ndim));
  write_repr_suffix(ctx, p.latex, p.description);
  ctx.append(")");
}

// A range is written as '(start, end)' in every print mode.
void Writer::operator()(const Range& r) const {
  ctx.append("(");
  write_expression(ctx, r.start);
  ctx.append(", ");
  write_expression(ctx, r.end);
  ctx.append(")");
}

void write_element(PrintContext& ctx, const Element& e) {
  if (ctx.mode != PrintMode::Repr) return write_name(ctx, e.name, e.latex);
  ctx.append("Element(name='");
  ctx.append(e.name);
  ctx.append("', belong_to=");
  // The set goes through Writer, so a range shows as (start, end) and every other set uses its own
  // writer.
  walk::visit(e.belong_to, Writer{ctx});
  write_repr_suffix(ctx, e.latex, e.description);
  ctx.append(")");
}

void write_decision_var(PrintContext& ctx, const DecisionVar& d) {
  if (ctx.mode != PrintMode::Repr) return write_name(ctx, d.name, d.latex);
  // The kind word is prefixed to 'Var', so the record name shown comes from
  // decision_var_kind_word.
  ctx.append(decision_var_kind_word(d.kind));
  ctx.append("Var(name='");
  ctx.append(d.name);
  ctx.append("', shape=[");
  for (std::size_t i = 0; i < d.shape.size(); ++i) {
    if (i > 0) ctx.append(", ");
    write_expression(ctx, d.shape[i]);
  }
  ctx.append("]");
  // Binary variables leave out their bounds in repr.
  if (d.kind != DecisionVarKind::Binary) {
    ctx.append(", lower_bound=");
    walk::visit(d.lower_bound, Writer{ctx});
    ctx.append(", upper_bound=");
    walk::visit(d.upper_bound, Writer{ctx});
  }
  write_repr_suffix(ctx, d.latex, d.description);
  ctx.append(")");
}

void write_subscript(PrintContext& ctx, const Subscript& s) {
  // A subscript's own LaTeX replaces the whole text, base and indices alike.
  if (ctx.latex() && s.latex) return ctx.append(*s.latex);
  const SubscriptedVariable& v = s.variable;
  // In LaTeX the base is braced when it already carries a top-level subscript, so x_1 indexed by i
  // prints {x_1}_{i}.
  const bool brace = ctx.latex() && subscript_base_needs_braces(v);
  if (brace) ctx.append("{");
  walk::visit(v, Writer{ctx});
  if (brace) ctx.append("}");
  // Str and Repr write a[i, j]; LaTeX writes a_{i, j}.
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
  walk::visit(a.array, Writer{ctx});
  // With a placeholder a and axis 0, Str gives len(a, 0) and LaTeX gives \mathrm{len}\left(a,
  // 0\right).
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
