#pragma once
// Internal state and writers of the printer. One PrintContext lives for one rendering.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "print/printer.hpp"

namespace orv::print {

// Precedence codes: 0 to 9 are the expression kinds, 10 and 11 the two kinds of condition.
inline constexpr std::uint8_t kComparisonEntry = 10;
inline constexpr std::uint8_t kLogicalEntry = 11;

struct PrecedenceEntry {
  std::uint8_t kind;
  std::uint8_t sub_kind;
};

struct PrintContext {
  explicit PrintContext(PrintMode m) : mode(m) {}

  std::vector<PrecedenceEntry> stack;
  std::string output;
  PrintMode mode;

  bool latex() const { return mode == PrintMode::Latex; }
  void push(PrecedenceEntry e) { stack.push_back(e); }
  void pop() {
    if (!stack.empty()) stack.pop_back();
  }
  void append(const char* s) { output += s; }
  void append(const std::string& s) { output += s; }
  void open_paren() { output += latex() ? "\\left(" : "("; }
  void close_paren() { output += latex() ? "\\right)" : ")"; }
};

PrecedenceEntry entry_of(const Expression& e);

// Core routines.
void write_expression(PrintContext& ctx, const Expression& e);
void write_node(PrintContext& ctx, const Expression& e);
void write_condition(PrintContext& ctx, const ConditionalExpr& c);

// Node writers.
void write_number_lit(PrintContext& ctx, const NumericValue& v);
void write_placeholder(PrintContext& ctx, const Placeholder& p);
void write_element(PrintContext& ctx, const Element& e);
void write_decision_var(PrintContext& ctx, const DecisionVar& d);
void write_subscript(PrintContext& ctx, const Subscript& s);
void write_array_length(PrintContext& ctx, const ArrayLength& a);
void write_unary_op(PrintContext& ctx, const UnaryOp& u);
void write_binary_op(PrintContext& ctx, const BinaryOp& b);
void write_commutative_op(PrintContext& ctx, const CommutativeOp& c);
void write_product_terms(PrintContext& ctx, const Expression* factors, std::size_t count);
void strip_trailing_plus(PrintContext& ctx);
void write_reduction_op(PrintContext& ctx, const ReductionOp& r);
void write_comparison_op(PrintContext& ctx, const ComparisonOp& c);
void write_logical_op(PrintContext& ctx, const LogicalOp& l);
void write_repr_suffix(PrintContext& ctx, const OptString& latex, const OptString& description);

// The writer of each record, for walk::visit over a node or an operand variant. A range is
// only ever written as the set of an element in its representation: "(start, end)".
struct Writer {
  PrintContext& ctx;
  void operator()(const Expression& e) const { write_expression(ctx, e); }
  void operator()(const NumericValue& v) const { write_number_lit(ctx, v); }
  void operator()(const Placeholder& p) const { write_placeholder(ctx, p); }
  void operator()(const Element& e) const { write_element(ctx, e); }
  void operator()(const Range& r) const;
  void operator()(const DecisionVar& d) const { write_decision_var(ctx, d); }
  void operator()(const Subscript& s) const { write_subscript(ctx, s); }
  void operator()(const ArrayLength& a) const { write_array_length(ctx, a); }
  void operator()(const UnaryOp& u) const { write_unary_op(ctx, u); }
  void operator()(const BinaryOp& b) const { write_binary_op(ctx, b); }
  void operator()(const CommutativeOp& c) const { write_commutative_op(ctx, c); }
  void operator()(const ReductionOp& r) const { write_reduction_op(ctx, r); }
  void operator()(const ComparisonOp& c) const { write_comparison_op(ctx, c); }
  void operator()(const LogicalOp& l) const { write_logical_op(ctx, l); }
};

// Subscripts and superscripts at the top level of a LaTeX text: not inside {...} or
// \left...\right, and not escaped (\_).
struct TopLevelScripts {
  bool sub = false;
  bool sup = false;
};
TopLevelScripts top_level_scripts(std::string_view text);
// The LaTeX of a named leaf: its own text when set, else its name.
const std::string& latex_text(const std::string& name, const OptString& latex);
// Whether the text of what a subscript subscripts, or of the base of a power, must be braced
// so that the _{...} or ^{...} attached to it is not a second one.
bool subscript_base_needs_braces(const SubscriptedVariable& v);
bool power_base_needs_braces(const Expression& base);

}  // namespace orv::print
