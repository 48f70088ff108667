// The walk: precedence entries, the parenthesisation rules, dispatch and the entry points.
#include "print/print_context.hpp"

#include "model/expression/checks.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

namespace print {

// Pairs the node's kind byte with the byte of whatever operator or variable kind sets its
// precedence. Kinds with no such sub-kind get 0, so every placeholder, for instance, gets the same
// entry.
PrecedenceEntry entry_of(const Expression& e) {
  const auto kind = static_cast<std::uint8_t>(e.kind());
  switch (e.kind()) {
    case ExprKind::DecisionVar: return {kind, static_cast<std::uint8_t>(e.decision_var().kind)};
    case ExprKind::UnaryOp: return {kind, static_cast<std::uint8_t>(e.unary().kind)};
    case ExprKind::BinaryOp: return {kind, static_cast<std::uint8_t>(e.binary().kind)};
    case ExprKind::CommutativeOp: return {kind, static_cast<std::uint8_t>(e.commutative().kind)};
    case ExprKind::ReductionOp: return {kind, static_cast<std::uint8_t>(e.reduction().kind)};
    default: return {kind, 0};
  }
}

namespace {

constexpr auto kUnary = static_cast<std::uint8_t>(ExprKind::UnaryOp);
constexpr auto kBinary = static_cast<std::uint8_t>(ExprKind::BinaryOp);
constexpr auto kCommutative = static_cast<std::uint8_t>(ExprKind::CommutativeOp);
constexpr auto kReduction = static_cast<std::uint8_t>(ExprKind::ReductionOp);

// The only child shapes that can ever be wrapped.
enum class Shape { Pow, Mod, Add, Mul, Reduction, Never };

// Every BinaryOp other than Pow counts as Mod, and every reduction kind is the one Reduction
// shape. Min, max and all non-operator kinds are Never.
Shape shape_of(PrecedenceEntry e) {
  if (e.kind == kBinary) return e.sub_kind == static_cast<std::uint8_t>(BinaryOpKind::Pow) ? Shape::Pow : Shape::Mod;
  if (e.kind == kCommutative) {
    if (e.sub_kind == static_cast<std::uint8_t>(CommutativeOpKind::Add)) return Shape::Add;
    if (e.sub_kind == static_cast<std::uint8_t>(CommutativeOpKind::Mul)) return Shape::Mul;
    return Shape::Never;
  }
  if (e.kind == kReduction) return Shape::Reduction;
  return Shape::Never;
}

// A unary entry counts as a logarithm when its kind's value is at or above Ln's, so the test
// covers whichever kinds the enum places from Ln on.
bool is_logarithm(PrecedenceEntry e) {
  return e.kind == kUnary && e.sub_kind >= static_cast<std::uint8_t>(UnaryOpKind::Ln);
}

// Parent Mul with child Add gives true, so a * (b + c). Parent Add never wraps. Parent Mod wraps a
// Mod child on either side, so (a % b) % c and a % (b % c). A child of shape Never, such as a
// name, a number or a min, is wrapped only by the LaTeX rule for a logarithm under a power.
bool needs_parens(PrecedenceEntry parent, PrecedenceEntry child, PrintMode mode) {
  // \ln a^{2} reads as the logarithm of a^{2}, so a logarithm under a power is wrapped.
  if (mode == PrintMode::Latex && shape_of(parent) == Shape::Pow && is_logarithm(child)) return true;
  // The logarithm rule must run before this point, because a unary child has shape Never and would
  // return false here.
  const Shape c = shape_of(child);
  if (c == Shape::Never) return false;
  if (parent.kind == kUnary) {
    // The text forms delimit their operand themselves; in LaTeX only the logarithms do not.
    return mode == PrintMode::Latex && is_logarithm(parent);
  }
  // Pow wraps every child that has a shape, giving (a + b) ** 2 and (a ** b) ** c. A Reduction
  // leaves a product operand bare but wraps a sum of terms, a power or a modulo.
  switch (shape_of(parent)) {
    case Shape::Pow: return true;
    case Shape::Mod: return c == Shape::Mod || c == Shape::Add || c == Shape::Mul;
    case Shape::Mul: return c == Shape::Mod || c == Shape::Add;
    case Shape::Reduction: return c == Shape::Pow || c == Shape::Mod || c == Shape::Add;
    case Shape::Add:
    case Shape::Never: return false;
  }
  return false;
}

}  // namespace

// The parent is the entry on top of the stack. The node's own entry is pushed while its children
// are written, so each child is judged against it, and it is popped before the closing
// parenthesis.
void write_expression(PrintContext& ctx, const Expression& e) {
  if (ctx.latex()) {
    // A custom LaTeX text replaces the node whole, so it gets no parentheses and its children are
    // not visited.
    if (const OptString& own = expression_custom_latex(e)) {
      ctx.append(*own);
      return;
    }
  }
  const PrecedenceEntry entry = entry_of(e);
  const bool wrap = !ctx.stack.empty() && needs_parens(ctx.stack.back(), entry, ctx.mode);
  if (wrap) ctx.open_paren();
  ctx.push(entry);
  write_node(ctx, e);
  ctx.pop();
  if (wrap) ctx.close_paren();
}

// The reduction writer, for one, writes its children back through write_expression, which decides
// their parentheses.
void write_node(PrintContext& ctx, const Expression& e) { walk::visit(e, Writer{ctx}); }

void write_condition(PrintContext& ctx, const ConditionalExpr& c) { walk::visit(c, Writer{ctx}); }

}  // namespace print

namespace {

using print::PrintContext;

// The stack starts with `entry`, so the record's children are judged against it; the finished text
// is moved out of the context.
template <class R>
std::string render(PrintMode mode, print::PrecedenceEntry entry, const R& record,
                   void (*writer)(PrintContext&, const R&)) {
  PrintContext ctx(mode);
  ctx.push(entry);
  writer(ctx, record);
  return std::move(ctx.output);
}

constexpr std::uint8_t code(ExprKind k) { return static_cast<std::uint8_t>(k); }
template <class E>
constexpr std::uint8_t sub(E k) {
  return static_cast<std::uint8_t>(k);
}

}  // namespace

// These call their writer directly, so the record itself is never wrapped and only its children
// meet the pushed entry.
std::string print_placeholder(const Placeholder& p, PrintMode mode) {
  return render(mode, {code(ExprKind::Placeholder), 0}, p, &print::write_placeholder);
}
std::string print_element(const Element& e, PrintMode mode) {
  return render(mode, {code(ExprKind::Element), 0}, e, &print::write_element);
}
std::string print_decision_var(const DecisionVar& d, PrintMode mode) {
  return render(mode, {code(ExprKind::DecisionVar), sub(d.kind)}, d, &print::write_decision_var);
}
std::string print_subscript(const Subscript& s, PrintMode mode) {
  return render(mode, {code(ExprKind::Subscript), 0}, s, &print::write_subscript);
}
std::string print_array_length(const ArrayLength& a, PrintMode mode) {
  return render(mode, {code(ExprKind::ArrayLength), 0}, a, &print::write_array_length);
}
std::string print_unary_op(const UnaryOp& u, PrintMode mode) {
  return render(mode, {code(ExprKind::UnaryOp), sub(u.kind)}, u, &print::write_unary_op);
}
std::string print_binary_op(const BinaryOp& b, PrintMode mode) {
  return render(mode, {code(ExprKind::BinaryOp), sub(b.kind)}, b, &print::write_binary_op);
}
std::string print_commutative_op(const CommutativeOp& c, PrintMode mode) {
  return render(mode, {code(ExprKind::CommutativeOp), sub(c.kind)}, c, &print::write_commutative_op);
}
std::string print_reduction_op(const ReductionOp& r, PrintMode mode) {
  return render(mode, {code(ExprKind::ReductionOp), sub(r.kind)}, r, &print::write_reduction_op);
}
std::string print_comparison_op(const ComparisonOp& c, PrintMode mode) {
  return render(mode, {print::kComparisonEntry, sub(c.kind)}, c, &print::write_comparison_op);
}
std::string print_logical_op(const LogicalOp& l, PrintMode mode) {
  return render(mode, {print::kLogicalEntry, sub(l.kind)}, l, &print::write_logical_op);
}
std::string print_condition(const ConditionalExpr& c, PrintMode mode) {
  const print::PrecedenceEntry entry = c.is_comparison()
                                           ? print::PrecedenceEntry{print::kComparisonEntry, sub(c.comparison().kind)}
                                           : print::PrecedenceEntry{print::kLogicalEntry, sub(c.logical().kind)};
  return render(mode, entry, c, &print::write_condition);
}
std::string print_expression(const Expression& e, PrintMode mode) {
  // The root is judged against its own entry, so a root power or modulo is wrapped.
  return render(mode, print::entry_of(e), e, &print::write_expression);
}

// Text gives [0..n) for start 0 and end n, and representation gives (0, n). LaTeX takes the text
// form. Each end goes through print_expression, so an end that is a power comes out in
// parentheses.
std::string print_range(const Range& r, PrintMode mode) {
  const bool repr = mode == PrintMode::Repr;
  std::string out(repr ? "(" : "[");
  out += print_expression(r.start, mode);
  out += repr ? ", " : "..";
  out += print_expression(r.end, mode);
  out += ")";
  return out;
}

}  // namespace orv
