#include "interpreter/conversion/function.hpp"

#include <bit>
#include <new>
#include <optional>

#include "exchange_format/convert/function.hpp"
#include "exchange_format/page_populator.hpp"
#include "interpreter/conversion/linear_template.hpp"
#include "interpreter/conversion/product_of_one.hpp"
#include "interpreter/conversion/product_template.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/display.hpp"
#include "util/float_cast.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;

constexpr Index kMaxExpandedPower = Index{1} << 24;

}  // namespace

FunctionConverter::FunctionConverter(Interpreter& interpreter, Evaluator& evaluator, std::vector<xf::LinearTerm>* terms)
    : ev_(evaluator), program_(interpreter, evaluator), lent_terms_(terms) {
  if (terms != nullptr) {
    terms->clear();
    terms_.swap(*terms);
  }
}

FunctionConverter::~FunctionConverter() {
  if (lent_terms_ != nullptr) {
    terms_.clear();
    lent_terms_->swap(terms_);
  }
}

// ---------------------------------------------------------------------------------------------
// The result.

xf::Function FunctionConverter::convert(NodeId root) {
  terms_.clear();
  Value v = convert_node(root);
  return to_function(v);
}

void FunctionConverter::convert_into(NodeId root, xf::Function& out) {
  terms_.clear();
  Value v = convert_node(root);
  if (v.kind == Value::Kind::Linear && out.form() == xf::Function::Form::Linear) {
    xf::Linear& l = out.as_linear();
    l.terms.assign(terms_.begin() + static_cast<std::ptrdiff_t>(v.start), terms_.end());
    l.constant = v.constant;
    terms_.resize(v.start);
    return;
  }
  out = to_function(v);
}

xf::FunctionView FunctionConverter::convert_view(NodeId root, xf::Function& out) {
  terms_.clear();
  Value v = convert_node(root);
  xf::FunctionView view;
  view.constant = v.constant;
  switch (v.kind) {
    case Value::Kind::Constant: break;
    case Value::Kind::Linear: view = linear_view(v); break;
    case Value::Kind::Function:
      out = std::move(*v.function);
      view = xf::view_of(out);
      break;
  }
  return view;
}

xf::Function FunctionConverter::to_function(Value& v) {
  switch (v.kind) {
    case Value::Kind::Constant: return xf::Function::constant(v.constant);
    case Value::Kind::Linear: {
      xf::Linear l;
      l.constant = v.constant;
      if (v.start == 0 && 2 * terms_.size() >= terms_.capacity()) {
        l.terms.swap(terms_);  // the whole buffer, handed over without a copy
      } else {
        l.terms.assign(terms_.begin() + static_cast<std::ptrdiff_t>(v.start), terms_.end());
        terms_.resize(v.start);
      }
      return xf::Function::linear(std::move(l));
    }
    case Value::Kind::Function: return std::move(*v.function);
  }
  return xf::Function::constant(0.0);
}

// ---------------------------------------------------------------------------------------------
// Conversion by node kind.

FunctionConverter::Value FunctionConverter::convert_node(NodeId id) {
  ev_.check_depth();
  // Nodes are copied, never referenced: expanding a power compiles new nodes.
  const Evaluator::Node n = ev_.node(id);
  switch (n.op) {
    // A decision variable, or an element of one at its subscripts.
    case Op::DecisionVar:
    case Op::SubscriptDecisionVar: return variable_term(id, n);
    case Op::Add: return convert_sum(n);
    case Op::Mul: return convert_product(n);
    case Op::Min:
    case Op::Max: return convert_extremum(id, n);
    // A power is a constant unless its base holds a decision variable.
    case Op::Pow: return program_.expands_power(id) ? convert_power(id, n) : constant(ev_.eval(id));
    case Op::Reduction: return convert_reduction(n);
    // Numbers, placeholders, elements, array lengths, unary operators, modulo and subscripted
    // data: the constant of scalar evaluation, which refuses a decision variable in them.
    default: return constant(ev_.eval(id));
  }
}

FunctionConverter::Value FunctionConverter::constant(double c) {
  Value v;
  v.constant = c;
  return v;
}

FunctionConverter::Value FunctionConverter::variable_term(NodeId id, const Evaluator::Node& n) {
  const Index vid = program_.variable_node_id(id, n);
  Value v;
  v.kind = Value::Kind::Linear;
  v.start = terms_.size();
  terms_.push_back(xf::LinearTerm{vid, 1.0});
  return v;
}

FunctionConverter::Value FunctionConverter::convert_sum(const Evaluator::Node& n) {
  Sum s(terms_);
  for (std::uint32_t k = 0; k < n.count; ++k) add_to_sum(s, ev_.child_id(n.first + k));
  return finish(s);
}

FunctionConverter::Value FunctionConverter::convert_product(const Evaluator::Node& n) {
  Value v = constant(1.0);
  for (std::uint32_t k = 0; k < n.count; ++k) {
    const NodeId c = ev_.child_id(n.first + k);
    if (program_.shape(c) == Shape::Constant) {
      const double factor = ev_.eval_quick(c);
      // acc * constant, as multiply makes it.
      if (v.kind == Value::Kind::Constant) {
        v.constant = xf::mul_ordered(v.constant, factor);
      } else if (v.kind == Value::Kind::Linear) {
        scale_linear(v, factor);
      } else {
        multiply(v, constant(factor));
      }
    } else {
      Value f = convert_node(c);
      if (v.kind == Value::Kind::Constant && f.kind == Value::Kind::Linear) {
        // constant * linear, as multiply makes it: the linear value scaled.
        const double k = v.constant;
        v.kind = Value::Kind::Linear;
        v.start = f.start;
        v.constant = f.constant;
        scale_linear(v, k);
      } else {
        multiply(v, std::move(f));
      }
    }
  }
  return v;
}

FunctionConverter::Value FunctionConverter::convert_extremum(NodeId id, const Evaluator::Node& n) {
  // Without decision variables the extremum is a number: its scalar value.
  if (expression_contains_decision_var(*n.source))
    eval_fail("min and max operations are not supported for decision variables");
  return constant(ev_.eval(id));
}

FunctionConverter::Value FunctionConverter::convert_power(NodeId id, const Evaluator::Node& n) {
  const NodeId base_node = ev_.child_id(n.first);
  const double exponent = ev_.eval(ev_.child_id(n.first + 1));
  // Whole numbers that fit 64 bits unsigned only.
  const std::optional<Index> whole = whole_u64_from_f64(exponent);
  if (!whole) {
    const Expression& base = n.source->binary().left;
    eval_fail("The exponent of the power operator must be a non-negative integer when the base contains decision "
              "variables, but got " +
              number_text(NumericValue::floating(exponent)) + " on the base `" + expression_display(base) + "`");
  }
  const Index power = *whole;
  if (power == 0) return constant(1.0);
  if (power == 1) return convert_node(base_node);
  // The expansion multiplies `power` copies of the base: past this many, memory runs out
  // (or the process is killed) long before the product is built.
  if (power > kMaxExpandedPower)
    raise(ErrorKind::MemoryError, "The exponent " + std::to_string(power) +
                                      " is too large to expand the power into a product of decision variables");
  auto key = std::make_pair(id, power);
  auto it = expanded_powers_.find(key);
  NodeId product_root;
  if (it != expanded_powers_.end()) {
    product_root = it->second;
  } else {
    const Expression& base = n.source->binary().left;
    auto build = [&]() -> Expression {
      if (power == 2) return expression_mul(base, base);
      Expression acc = Expression::floating(1.0);
      Expression sq = base;
      for (Index m = power; m > 1; m /= 2) {
        if (m % 2 == 1) acc = expression_mul(acc, sq);
        sq = expression_mul(sq, sq);
      }
      return expression_mul(acc, sq);
    };
    product_root = program_.compile_owned(build());
    expanded_powers_.emplace(key, product_root);
  }
  return convert_node(product_root);
}

FunctionConverter::Value FunctionConverter::convert_reduction(const Evaluator::Node& n) {
  const Evaluator::Reduction r = ev_.reduction(n);
  const Evaluator::Domain dom = ev_.eval_domain(r.domain);
  const Index size = dom.size();
  std::vector<bool> keep;
  if (r.condition) {
    keep.resize(size);
    for (Index k = 0; k < size; ++k) {
      ev_.bind_domain_value(r.slot, dom, k);
      keep[k] = ev_.eval_condition(*r.condition);
      ev_.unbind(r.slot);
    }
  }
  if (r.kind == ReductionOpKind::Sum) return sum_reduction(r, dom, keep);
  Value acc = constant(1.0);
  for (Index k = 0; k < size; ++k) {
    if (r.condition && !keep[k]) continue;
    ev_.bind_domain_value(r.slot, dom, k);
    multiply(acc, convert_node(r.operand));
    ev_.unbind(r.slot);
  }
  return acc;
}

FunctionConverter::Value FunctionConverter::sum_reduction(const Evaluator::Reduction& r, const Evaluator::Domain& dom,
                                                          const std::vector<bool>& keep) {
  const Index size = dom.size();
  Sum s(terms_);
  bool first = true;
  // The steps of a long sum over a range, from its first step on, are made by a template
  // compiled from it: a linear template, or a product template for a variable or a product of
  // one variable and numbers. (Compiling costs about as much as a few steps: short sums are
  // left as they are.)
  const bool counted = !r.condition && dom.counting() && size >= 16;
  const Shape shape = program_.shape(r.operand);
  const bool templated = counted && shape == Shape::Other;
  const bool stepped = counted && (shape == Shape::Variable || shape == Shape::ProductOfOneVariable);
  // The one axis of the templates: the index over its range.
  const Evaluator::SlotId slot = r.slot;
  const double lo = static_cast<double>(dom.start());
  const double hi = static_cast<double>(dom.start() + (size - 1));
  const TemplateAxes axes{std::span<const Evaluator::SlotId>(&slot, 1), std::span<const double>(&lo, 1),
                          std::span<const double>(&hi, 1)};
  std::unique_ptr<LinearTemplate> linear;
  std::unique_ptr<ProductTemplate> step;
  double value = 0.0;
  for (Index k = 0; k < size; ++k) {
    if (r.condition && !keep[k]) continue;
    if (step != nullptr && !s.general) {
      k = step->add_steps(s.linear, dom.start(), k, size);
      if (k == size) break;
    }
    if (linear != nullptr && !s.general) {
      k = linear->add_steps(s.linear, dom.start(), k, size);
      if (k == size) break;
    }
    ev_.bind_domain_value(r.slot, dom, k);
    const std::size_t before = terms_.size();
    if (linear != nullptr && !s.general) {
      value = static_cast<double>(dom.start() + k);
      xf::FunctionView view;
      if (linear->view(std::span<const double>(&value, 1), view)) {
        // add_value of a linear value.
        terms_.insert(terms_.end(), view.terms.begin(), view.terms.end());
        s.linear.add_linear(view.constant);
        ev_.unbind(r.slot);
        continue;
      }
    }
    if (first && templated) {
      // add_to_sum for this shape, with the step's value seen on its way.
      Value v = convert_node(r.operand);
      if (v.kind == Value::Kind::Linear) {
        value = static_cast<double>(dom.start() + k);
        linear = LinearTemplate::compile(program_, r.operand, axes, std::span<const double>(&value, 1), linear_view(v));
      }
      add_value(s, std::move(v));
    } else {
      add_to_sum(s, r.operand);
    }
    ev_.unbind(r.slot);
    if (first) {
      first = false;
      if (stepped) step = ProductTemplate::compile(program_, axes, r.operand);
      // A template makes as many terms a step as the first at most (there is no condition).
      reserve_like(terms_.size() - before, size - k - 1, step != nullptr || linear != nullptr);
    }
  }
  return finish(s);
}

// ---------------------------------------------------------------------------------------------
// Sums.

// (Inline in add_to_sum: it runs once per term of long sums.)
[[gnu::always_inline]] inline void FunctionConverter::add_product_of_one(Sum& s, const Evaluator::Node& n) {
  ProductOfOne p;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev_.child_id(n.first + j);
    const Evaluator::Node& cn = ev_.node(c);
    if (cn.op == Op::DecisionVar || cn.op == Op::SubscriptDecisionVar) {
      p.variable(program_.variable_node_id(c, cn));
    } else {
      p.number(ev_.eval_quick(c));
    }
  }
  add_single(s, p.has_term, p.id, p.coefficient, p.constant);
}

void FunctionConverter::add_to_sum(Sum& s, NodeId id) {
  switch (program_.shape(id)) {
    case Shape::Constant: add_constant(s, ev_.eval_quick(id)); return;
    case Shape::Other: add_value(s, convert_node(id)); return;
    case Shape::ProductOfTwoVariables: {
      const Evaluator::Node n = ev_.node(id);  // a copy: the general way may compile nodes
      add_product_of_two(s, id, n);
      return;
    }
    // Resolving variables and evaluating constants compile nothing: the nodes stay in place.
    case Shape::Variable: add_single(s, true, program_.variable_node_id(id, ev_.node(id)), 1.0, 0.0); return;
    case Shape::ProductOfOneVariable: add_product_of_one(s, ev_.node(id)); return;
  }
}

void FunctionConverter::add_value(Sum& s, Value v) {
  if (v.kind == Value::Kind::Function) {
    // A Function of a low form joins the buffer; any other turns the sum into a FunctionSum.
    switch (s.general ? xf::Function::Form::None : v.function->form()) {
      case xf::Function::Form::Constant:
        v.kind = Value::Kind::Constant;
        v.constant = v.function->as_constant();
        break;
      case xf::Function::Form::Linear: {
        const xf::Linear& l = v.function->as_linear();
        v.kind = Value::Kind::Linear;
        v.start = terms_.size();
        v.constant = l.constant;
        terms_.insert(terms_.end(), l.terms.begin(), l.terms.end());
        break;
      }
      default: general(s).add(std::move(*v.function)); return;
    }
  }
  if (s.general) {
    s.general->add(to_function(v));
    return;
  }
  if (v.kind == Value::Kind::Constant) {
    add_constant(s, v.constant);
    return;
  }
  // Linear: the terms are in place already, right after the sum's own.
  s.linear.add_linear(v.constant);
}


void FunctionConverter::add_product_of_two(Sum& s, NodeId id, const Evaluator::Node& n) {
  // Factor by factor from the constant 1.0, as the function arithmetic multiplies: constants
  // first multiply each other, then scale the linear term of the first variable (a zero
  // empties it), the second variable makes the linear product, and later constants scale
  // the quadratic. Only the common shapes are followed here; the rest take the general way.
  int stage = 0;  // 0 constant, 1 linear, 2 quadratic
  double k = 1.0;
  bool has = true;           // the linear term, then the quadratic entry, is there
  Index first_id = 0;
  double coef = 0.0, lin_constant = 0.0;
  xf::IdPair entry{};
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev_.child_id(n.first + j);
    const Evaluator::Node cn = ev_.node(c);
    if (cn.op == Op::DecisionVar || cn.op == Op::SubscriptDecisionVar) {
      const Index vid = program_.variable_node_id(c, cn);
      if (stage == 0) {
        stage = 1;
        if (k == 0.0) {
          has = false;
          lin_constant = 0.0;
        } else {
          first_id = vid;
          coef = 1.0 * k;
          lin_constant = 0.0 * k;
        }
      } else {
        // The linear product of (first_id, coef) + lin_constant and vid + 0.0: one entry and,
        // unless the constant is NaN, a linear part without terms.
        if (lin_constant != 0.0) {
          add_value(s, convert_node(id));  // a NaN constant: the general way (variables are registered already)
          return;
        }
        stage = 2;
        entry = first_id <= vid ? xf::IdPair{first_id, vid} : xf::IdPair{vid, first_id};
        coef = coef * 1.0;
        lin_constant = lin_constant * 0.0;
      }
      continue;
    }
    const double v = ev_.eval_quick(c);
    if (stage == 0) {
      k = xf::mul_ordered(k, v);
    } else if (v == 0.0) {
      has = false;
      lin_constant = 0.0;
    } else {
      if (has) coef = xf::mul_ordered(coef, v);
      lin_constant = xf::mul_ordered(v, lin_constant);
    }
  }
  general(s).add_quadratic_single(has ? &entry : nullptr, coef, lin_constant);
}

xf::FunctionSum& FunctionConverter::general(Sum& s) {
  if (!s.general) s.general = std::make_unique<xf::FunctionSum>(s.linear);
  return *s.general;
}

void FunctionConverter::reserve_like(std::size_t made, Index remaining, bool bounded) {
  // Room for the rest of a sum, assuming each step makes as many terms as the first: growing
  // the buffer step by step would touch (and copy) about twice the memory. The capacity that
  // doubling would reach, at once; untouched room costs address space only. When the guess is
  // a bound (`bounded`), the room is mapped too: only a guess, it could commit memory the sum
  // never uses.
  constexpr std::size_t kMost = std::size_t{1} << 27;
  if (made == 0 || remaining == 0 || remaining > kMost / made) return;
  const std::size_t wanted = terms_.size() + made * static_cast<std::size_t>(remaining);
  if (wanted <= terms_.capacity() || wanted > kMost) return;
  try {
    terms_.reserve(std::bit_ceil(wanted));
  } catch (const std::bad_alloc&) {
    // Only an estimate: the sum grows step by step as it would have.
    return;
  }
  // The room the rest takes at most, mapped at once on several threads.
  if (bounded)
    xf::PagePopulator::populate(reinterpret_cast<char*>(terms_.data() + terms_.size()),
                                reinterpret_cast<char*>(terms_.data() + wanted));
}

// ---------------------------------------------------------------------------------------------
// Products.

void FunctionConverter::scale_linear(Value& v, double c) {
  if (c == 0.0) {
    terms_.resize(v.start);
    v.constant = 0.0;
    return;
  }
  for (std::size_t k = v.start; k < terms_.size(); ++k) terms_[k].coefficient = xf::mul_ordered(terms_[k].coefficient, c);
  v.constant = xf::mul_ordered(c, v.constant);
}

void FunctionConverter::multiply(Value& acc, Value v) {
  using K = Value::Kind;
  if (acc.kind == K::Constant && v.kind == K::Constant) {
    acc.constant = xf::mul_ordered(acc.constant, v.constant);
    return;
  }
  if (acc.kind == K::Constant && v.kind == K::Linear) {
    const double c = acc.constant;
    acc = std::move(v);
    scale_linear(acc, c);
    return;
  }
  if (acc.kind == K::Linear && v.kind == K::Constant) {
    scale_linear(acc, v.constant);
    return;
  }
  // The factor is made first: its terms come last in the buffer.
  xf::Function b = to_function(v);
  xf::Function a = to_function(acc);
  acc.kind = K::Function;
  acc.function = std::make_unique<xf::Function>(xf::vantor_function_mul(std::move(a), std::move(b)));
}

xf::Function eval_function_expr(Interpreter& interpreter, const Expression& e) {
  Evaluator ev(interpreter.instance_data);
  FunctionConverter conv(interpreter, ev);
  const Evaluator::NodeId root = conv.compile(e);
  ev.load_bindings(interpreter.element_stack);
  xf::Function f = conv.convert(root);
  ev.store_bindings(interpreter.element_stack);
  return f;
}

}  // namespace orv
