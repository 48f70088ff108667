#pragma once
// Function conversion: expressions into exchange-format functions of decision-variable ids.
//
// A FunctionConverter converts the nodes of an Evaluator's compiled program by their kind:
// constant parts are evaluated as scalars, decision variables become linear terms of their ids
// (resolved, and registered on first use, by the ConversionProgram), and sums, products,
// reductions and expanded powers are combined with the exchange-format function arithmetic.
//
// Constant and linear results, by far the most common, are not made into Functions: the
// terms of every open sum are logged at the end of one buffer, each nested sum's terms right
// after those of the sum around it, so that a finished inner sum is already in place in the
// outer one and a product with constants scales it where it is. This follows the function
// arithmetic step by step (the same sums, in the same order, with the same removals: both add
// with xf::LinearSum); a result above the linear form leaves this path for Functions and
// FunctionSum. The steps of a long sum over a range are made from a template compiled from
// its first step (linear_template.hpp, product_template.hpp).
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "exchange_format/convert/function.hpp"
#include "exchange_format/convert/linear_sum.hpp"
#include "exchange_format/encode.hpp"
#include "exchange_format/messages.hpp"
#include "interpreter/conversion/program.hpp"
#include "interpreter/evaluation/evaluator.hpp"
#include "interpreter/interpreter.hpp"

namespace orv {

class FunctionConverter {
 public:
  using NodeId = Evaluator::NodeId;

  // With `terms` given, the converter keeps its linear terms in that buffer's memory and gives
  // it back, emptied, when it is destroyed: converters made one after another reuse memory
  // already in use rather than ask for more.
  FunctionConverter(Interpreter& interpreter, Evaluator& evaluator, std::vector<xf::LinearTerm>* terms = nullptr);
  ~FunctionConverter();
  FunctionConverter(const FunctionConverter&) = delete;
  FunctionConverter& operator=(const FunctionConverter&) = delete;

  // The compiled program: node shapes, variables and their ids.
  ConversionProgram& program() { return program_; }
  // Compiles an expression for conversion (see ConversionProgram::compile).
  NodeId compile(const Expression& e) { return program_.compile(e); }

  xf::Function convert(NodeId root);
  // The same into `out`, whose buffers are reused.
  void convert_into(NodeId root, xf::Function& out);
  // The same as a view: a constant or linear result stays in the converter (valid until the
  // next conversion), any other is moved into `out`.
  xf::FunctionView convert_view(NodeId root, xf::Function& out);

 private:
  using Shape = ConversionProgram::Shape;

  // A converted node: a constant, a linear function whose terms are terms_[start, end) (the
  // end of the buffer: values are consumed last made, first used), or any Function (boxed:
  // the common values stay small and trivial to destroy).
  struct Value {
    enum class Kind : std::uint8_t { Constant, Linear, Function } kind = Kind::Constant;
    double constant = 0.0;
    std::size_t start = 0;
    std::unique_ptr<xf::Function> function;
  };
  // An open sum: a LinearSum while its operands are constant or linear, its terms logged at
  // the end of terms_; past the linear form a FunctionSum.
  struct Sum {
    explicit Sum(std::vector<xf::LinearTerm>& terms) : linear(terms) {}
    xf::LinearSum linear;
    std::unique_ptr<xf::FunctionSum> general;
  };

  // ---- Conversion by node kind.
  Value convert_node(NodeId id);
  Value constant(double c);
  // The linear term of a decision variable's id, coefficient 1.0.
  Value variable_term(NodeId id, const Evaluator::Node& n);
  // From the constant 0.0, adding each term in order.
  Value convert_sum(const Evaluator::Node& n);
  // From the constant 1.0, multiplying by each factor in order.
  Value convert_product(const Evaluator::Node& n);
  Value convert_extremum(NodeId id, const Evaluator::Node& n);
  // A power whose base holds a decision variable, expanded into a product.
  Value convert_power(NodeId id, const Evaluator::Node& n);
  // The operand at each value of the index's domain that passes the condition, summed from
  // 0.0 or multiplied from 1.0.
  Value convert_reduction(const Evaluator::Node& n);
  Value sum_reduction(const Evaluator::Reduction& r, const Evaluator::Domain& dom, const std::vector<bool>& keep);

  // ---- Sums: each step below is the FunctionSum step it stands for.
  // Adds a node's conversion to a sum: variables and products of constants and one or two
  // variables go in without a Value of their own.
  void add_to_sum(Sum& s, NodeId id);
  void add_value(Sum& s, Value v);
  void add_constant(Sum& s, double c);
  // Adds coefficient * x[id] (no term unless `has_term`) plus a constant.
  void add_single(Sum& s, bool has_term, Index id, double coefficient, double constant);
  // A product of constants and one variable, factor by factor, added to a sum.
  void add_product_of_one(Sum& s, const Evaluator::Node& n);
  // The same with two variables (a quadratic operand).
  void add_product_of_two(Sum& s, NodeId id, const Evaluator::Node& n);
  Value finish(Sum& s);
  xf::FunctionSum& general(Sum& s);
  // Before the rest of a sum over `remaining` more steps whose first made `made` terms; mapped
  // when no step makes more (`bounded`).
  void reserve_like(std::size_t made, Index remaining, bool bounded);

  // ---- Products: as vantor_function_mul (and scale_function) make them.
  // acc * v.
  void multiply(Value& acc, Value v);
  void scale_linear(Value& v, double c);

  xf::Function to_function(Value& v);
  // A linear value as a view of its terms in the buffer.
  xf::FunctionView linear_view(const Value& v) const {
    const std::span<const xf::LinearTerm> terms = std::span<const xf::LinearTerm>(terms_).subspan(v.start);
    return xf::FunctionView{xf::Function::Form::Linear, v.constant, terms};
  }

  Evaluator& ev_;
  ConversionProgram program_;
  std::map<std::pair<NodeId, std::uint64_t>, NodeId> expanded_powers_;  // (node, exponent) -> product
  std::vector<xf::LinearTerm> terms_;  // linear terms of the open sums and values
  std::vector<xf::LinearTerm>* lent_terms_ = nullptr;  // where terms_'s memory goes back to
};

inline void FunctionConverter::add_single(Sum& s, bool has_term, Index id, double coefficient, double constant) {
  if (s.general) {
    const xf::LinearTerm term{id, coefficient};
    s.general->add_single(has_term ? &term : nullptr, constant);
    return;
  }
  s.linear.add_single(has_term, id, coefficient, constant);
}

inline void FunctionConverter::add_constant(Sum& s, double c) {
  if (s.general) {
    s.general->add(xf::Function::constant(c));
  } else {
    s.linear.add_constant(c);
  }
}

inline FunctionConverter::Value FunctionConverter::finish(Sum& s) {
  Value v;
  if (s.general) {
    v.kind = Value::Kind::Function;
    v.function = std::make_unique<xf::Function>(s.general->finish());
    return v;
  }
  s.linear.finish_in_place();
  v.constant = s.linear.constant();
  if (!s.linear.linear()) return v;
  v.kind = Value::Kind::Linear;
  v.start = s.linear.start();
  return v;
}

// Converts one expression against the interpreter's data and bindings.
xf::Function eval_function_expr(Interpreter& interpreter, const Expression& e);

}  // namespace orv
