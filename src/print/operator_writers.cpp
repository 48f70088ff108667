// Writers of unary, binary, comparison and logical nodes.
#include "print/print_context.hpp"

namespace orv::print {

namespace {

struct Delimiters {
  const char* open;
  const char* close;
};

// Gives the text before and after a unary operand; Abs is |x| in Str but abs(x) in Repr, and the
// LaTeX logarithms have no closing text.
Delimiters unary_delimiters(UnaryOpKind kind, PrintMode mode) {
  const bool latex = mode == PrintMode::Latex;
  switch (kind) {
    case UnaryOpKind::Abs:
      if (latex) return {"\\left| ", " \\right|"};
      return mode == PrintMode::Str ? Delimiters{"|", "|"} : Delimiters{"abs(", ")"};
    case UnaryOpKind::Ceil: return latex ? Delimiters{"\\left\\lceil ", " \\right\\rceil"} : Delimiters{"ceil(", ")"};
    case UnaryOpKind::Floor:
      return latex ? Delimiters{"\\left\\lfloor ", " \\right\\rfloor"} : Delimiters{"floor(", ")"};
    case UnaryOpKind::Ln: return latex ? Delimiters{"\\ln ", ""} : Delimiters{"ln(", ")"};
    case UnaryOpKind::Log10: return latex ? Delimiters{"\\log_{10} ", ""} : Delimiters{"log10(", ")"};
    case UnaryOpKind::Log2: return latex ? Delimiters{"\\log_{2} ", ""} : Delimiters{"log2(", ")"};
  }
  // A kind outside the switch gets empty delimiters, so only the operand is written.
  return {"", ""};
}

const char* comparison_text(ComparisonOpKind kind, PrintMode mode) {
  const bool latex = mode == PrintMode::Latex;
  switch (kind) {
    case ComparisonOpKind::Equal: return latex ? " = " : " == ";
    case ComparisonOpKind::NotEqual: return latex ? " \\neq " : " != ";
    // The < and > signs are the same in every mode.
    case ComparisonOpKind::LessThan: return " < ";
    case ComparisonOpKind::LessThanEqual: return latex ? " \\leq " : " <= ";
    case ComparisonOpKind::GreaterThan: return " > ";
    case ComparisonOpKind::GreaterThanEqual: return latex ? " \\geq " : " >= ";
  }
  return "";
}

const char* logical_separator(LogicalOpKind kind, PrintMode mode) {
  // Rows are indexed by the LogicalOpKind value and columns by the PrintMode value, so the entries
  // must stay in the order and, or, xor and Str, Repr, LaTeX.
  static const char* const texts[3][3] = {
      {" and ", " & ", " \\land "},
      {" or ", " | ", " \\lor "},
      {" xor ", " ^ ", " \\oplus "},
  };
  return texts[static_cast<int>(kind)][static_cast<int>(mode)];
}

}  // namespace

void write_unary_op(PrintContext& ctx, const UnaryOp& u) {
  const Delimiters d = unary_delimiters(u.kind, ctx.mode);
  ctx.append(d.open);
  write_expression(ctx, u.operand);
  ctx.append(d.close);
}

void write_binary_op(PrintContext& ctx, const BinaryOp& b) {
  // Mod is written infix in every mode; every other binary kind takes the power path below.
  if (b.kind == BinaryOpKind::Mod) {
    write_expression(ctx, b.left);
    ctx.append(ctx.latex() ? " \\bmod " : " % ");
    write_expression(ctx, b.right);
    return;
  }
  if (ctx.latex()) {
    // The base is braced when it already has a top-level superscript, so a base whose own LaTeX is
    // x^2 raised to 3 gives {x^2}^{3}.
    const bool brace = power_base_needs_braces(b.left);
    if (brace) ctx.append("{");
    write_expression(ctx, b.left);
    if (brace) ctx.append("}");
    ctx.append("^{");
    // The exponent is written under a NumberLit entry instead of the power's own entry, since the
    // ^{} braces already delimit it.
    ctx.push({static_cast<std::uint8_t>(ExprKind::NumberLit), 0});
    write_expression(ctx, b.right);
    ctx.pop();
    ctx.append("}");
    return;
  }
  // "-3 ** a" would read as -(3 ** a), so a negative literal base is wrapped as LaTeX does.
  const bool negative_base = b.left.is_number() && b.left.number().sign_bit();
  if (negative_base) ctx.open_paren();
  write_expression(ctx, b.left);
  if (negative_base) ctx.close_paren();
  ctx.append(" ** ");
  write_expression(ctx, b.right);
}

void write_comparison_op(PrintContext& ctx, const ComparisonOp& c) {
  write_expression(ctx, c.left);
  ctx.append(comparison_text(c.kind, ctx.mode));
  write_expression(ctx, c.right);
}

void write_logical_op(PrintContext& ctx, const LogicalOp& l) {
  const char* sep = logical_separator(l.kind, ctx.mode);
  for (std::size_t i = 0; i < l.terms.size(); ++i) {
    if (i > 0) ctx.append(sep);
    const ConditionalExpr& term = l.terms[i];
    // A connective of another kind reads as a different condition unless it is wrapped.
    const bool wrap = !term.is_comparison() && term.logical().kind != l.kind;
    if (wrap) ctx.open_paren();
    write_condition(ctx, term);
    if (wrap) ctx.close_paren();
  }
}

}  // namespace orv::print
