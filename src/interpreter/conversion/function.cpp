#include "interpreter/conversion/function.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "exchange_format/convert/function.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "print/printer.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;

constexpr Index kMaxExpandedPower = Index{1} << 24;

// A shape length: non-negative, truncated, saturated.
Index shape_length(double v) {
  if (!(v >= 0.0)) eval_fail("Subscript must be non-negative");
  if (v >= 18446744073709551616.0) return std::numeric_limits<Index>::max();
  return static_cast<Index>(v);
}

}  // namespace

FunctionConverter::FunctionConverter(Interpreter& interpreter, Evaluator& evaluator, std::vector<xf::LinearTerm>* terms)
    : interp_(interpreter), ev_(evaluator), lent_terms_(terms) {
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

FunctionConverter::NodeId FunctionConverter::compile(const Expression& e) {
  const NodeId root = ev_.compile(e);
  scan_new_nodes();
  return root;
}

void FunctionConverter::scan_new_nodes() {
  // Compiling a variable's shape or bounds adds nodes of its own, scanned by the same loop.
  if (scanning_) return;
  struct Flag {
    bool& f;
    explicit Flag(bool& b) : f(b) { f = true; }
    ~Flag() { f = false; }
  } flag(scanning_);
  while (scanned_ < ev_.node_count()) {
    const auto id = static_cast<NodeId>(scanned_++);
    if (node_var_.size() < ev_.node_count()) {
      node_var_.resize(ev_.node_count(), kNone);
      node_subscripts_.resize(ev_.node_count(), kNone);
      pow_expands_.resize(ev_.node_count(), 0);
      shape_.resize(ev_.node_count(), Shape::Other);
    }
    const Evaluator::Node n = ev_.node(id);
    if (n.op == Op::DecisionVar || n.op == Op::SubscriptDecisionVar) {
      const VarId v = compile_variable(ev_.decision_var_of(n));
      node_var_[id] = v;
      shape_[id] = Shape::Variable;
      bool elements = n.op == Op::SubscriptDecisionVar && n.count <= 8;
      for (std::uint32_t k = 0; k < n.count && elements; ++k)
        elements = ev_.node(ev_.child_id(n.first + k)).op == Op::Element;
      if (elements) {
        node_subscripts_[id] = static_cast<std::uint32_t>(subscript_slots_.size());
        for (std::uint32_t k = 0; k < n.count; ++k)
          subscript_slots_.push_back(ev_.node(ev_.child_id(n.first + k)).slot);
      }
    } else if (n.op == Op::Mul) {
      // Children come before their parent: their shapes are known.
      int vars = 0;
      bool others_constant = true;
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const Shape c = shape_[ev_.child_id(n.first + k)];
        if (c == Shape::Variable) {
          ++vars;
        } else if (c != Shape::Constant) {
          others_constant = false;
        }
      }
      if (others_constant && vars == 1) shape_[id] = Shape::OneVariable;
      if (others_constant && vars == 2) shape_[id] = Shape::TwoVariables;
    } else {
      if (n.op == Op::Pow) pow_expands_[id] = expression_contains_decision_var(n.source->binary().left) ? 1 : 0;
      if (constant_like(n) && !pow_expands_[id]) shape_[id] = Shape::Constant;
    }
  }
}

bool FunctionConverter::constant_like(const Evaluator::Node& n) const {
  switch (n.op) {
    case Op::DecisionVar:
    case Op::SubscriptDecisionVar:
    case Op::Add:
    case Op::Mul:
    case Op::Min:
    case Op::Max:
    case Op::Reduction: return false;
    default: return true;
  }
}

void FunctionConverter::add_to_sum(Sum& s, NodeId id) {
  const Shape shape = shape_[id];
  if (shape == Shape::Constant) {
    add_constant(s, ev_.eval_quick(id));
    return;
  }
  if (shape == Shape::Other) {
    add_value(s, convert_node(id));
    return;
  }
  if (shape == Shape::TwoVariables) {
    const Evaluator::Node n = ev_.node(id);  // a copy: the general way may compile nodes
    add_product_of_two(s, id, n);
    return;
  }
  // Resolving variables and evaluating constants compile nothing: the nodes stay in place.
  const Evaluator::Node& n = ev_.node(id);
  if (shape == Shape::Variable) {
    add_single(s, true, variable_node_id(id, n), 1.0, 0.0);
    return;
  }
  // The product from the constant 1.0, factor by factor, as the function arithmetic does it:
  // constants multiply; the variable's term is scaled by what came before it (emptied by a
  // zero), and then by every later factor.
  double k = 1.0;
  bool linear = false, has_term = false;
  Index term_id = 0;
  double coefficient = 0.0;
  double constant = 0.0;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev_.child_id(n.first + j);
    const Evaluator::Node& cn = ev_.node(c);
    if (cn.op == Op::DecisionVar || cn.op == Op::SubscriptDecisionVar) {
      const Index vid = variable_node_id(c, cn);
      linear = true;
      if (k == 0.0) {
        has_term = false;
        constant = 0.0;
      } else {
        has_term = true;
        term_id = vid;
        coefficient = 1.0 * k;
        constant = 0.0 * k;
      }
      continue;
    }
    const double v = ev_.eval_quick(c);
    if (!linear) {
      k = xf::mul_ordered(v, k);
    } else if (v == 0.0) {
      has_term = false;
      constant = 0.0;
    } else {
      if (has_term) coefficient = xf::mul_ordered(coefficient, v);
      constant = xf::mul_ordered(v, constant);
    }
  }
  add_single(s, has_term, term_id, coefficient, constant);
}

FunctionConverter::BoundSpec FunctionConverter::compile_bound(const DecisionVarBound& b) {
  BoundSpec spec;
  switch (b.kind()) {
    case DecisionVarBound::Kind::Expression: spec.node = ev_.compile(b.expression()); break;
    case DecisionVarBound::Kind::Placeholder:
      if (b.placeholder().ndim == 0) {
        owned_.emplace_back(b.placeholder());
        spec.node = ev_.compile(owned_.back());
      } else {
        spec.kind = BoundSpec::Kind::Array;
        spec.data = ev_.compile_placeholder_data(b.placeholder());
      }
      break;
    case DecisionVarBound::Kind::Subscript: {
      // A subscripted placeholder whose remaining axes line up with the variable's last axes.
      spec.kind = BoundSpec::Kind::Subscript;
      const Subscript* s = &b.subscript();
      std::vector<const Subscript*> chain{s};
      while (s->variable.kind() == SubscriptedVariable::Kind::Subscript) {
        s = &s->variable.subscript();
        chain.push_back(s);
      }
      if (s->variable.kind() != SubscriptedVariable::Kind::Placeholder) {
        owned_.emplace_back(b.subscript());
        spec.kind = BoundSpec::Kind::Scalar;
        spec.node = ev_.compile(owned_.back());
        break;
      }
      spec.data = ev_.compile_placeholder_data(s->variable.placeholder());
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const Expression& e : (*it)->subscripts) spec.subscripts.push_back(ev_.compile(e));
      break;
    }
  }
  return spec;
}

FunctionConverter::VarId FunctionConverter::compile_variable(const DecisionVar& var) {
  auto it = var_ids_.find(&var);
  if (it != var_ids_.end()) return it->second;
  VarInfo info;
  info.var = &var;
  info.binary = var.kind == DecisionVarKind::Binary;
  for (const Expression& len : var.shape) info.shape.push_back(ev_.compile(len));
  if (!info.binary) {
    info.lower = compile_bound(var.lower_bound);
    info.upper = compile_bound(var.upper_bound);
    auto fixed = [&](const BoundSpec& b) {
      return b.kind == BoundSpec::Kind::Scalar && ev_.node(b.node).op == Op::Constant;
    };
    if (fixed(info.lower) && fixed(info.upper))
      info.fixed_bounds = VarBound{ev_.node(info.lower.node).value, ev_.node(info.upper.node).value};
  }
  const auto id = static_cast<VarId>(vars_.size());
  vars_.push_back(std::move(info));
  var_ids_.emplace(&var, id);
  scan_new_nodes();
  return id;
}

double FunctionConverter::eval_bound(const BoundSpec& b, std::span<const Index> subscript) {
  switch (b.kind) {
    case BoundSpec::Kind::Scalar: return ev_.eval(b.node);
    case BoundSpec::Kind::Array: return index_instance_data(ev_.placeholder_data(b.data), subscript);
    case BoundSpec::Kind::Subscript: {
      const InstanceDataValue& whole = ev_.placeholder_data(b.data);
      std::vector<Index> at;
      ev_.eval_subscripts(b.subscripts, at);
      const InstanceDataValue part = index_instance_data_partial(whole, at);
      const std::size_t rest = instance_data_ndim(part);
      const std::span<const Index> tail =
          rest <= subscript.size() ? subscript.subspan(subscript.size() - rest) : subscript;
      return index_instance_data(part, tail);
    }
  }
  return 0.0;
}

IdRange& FunctionConverter::resolve_range(VarInfo& info) {
  if (info.range != nullptr) return *info.range;
  DecisionVarNamespace& ns = interp_.dvar_namespace;
  const DecisionVar& var = *info.var;
  IdRange* range = ns.try_find_id_range(var.name);
  if (range == nullptr) {
    std::vector<Index> shape;
    shape.reserve(info.shape.size());
    for (NodeId n : info.shape) shape.push_back(shape_length(ev_.eval(n)));
    ns.register_decision_variable(var.name, std::move(shape), var.kind);
    range = ns.try_find_id_range(var.name);
  }
  info.range = range;
  return *range;
}

// The common case of every variable occurrence, kept inline in the loops that call it.
[[gnu::always_inline]] inline Index FunctionConverter::element_id(VarInfo& info, std::span<const Index> subscript) {
  IdRange& range = info.range != nullptr ? *info.range : resolve_range(info);
  const std::size_t n = subscript.size();
  bool fits = n == range.shape.size();
  for (std::size_t k = 0; k < n && fits; ++k) fits = subscript[k] < range.shape[k];
  // The namespace reports the out-of-range failure.
  if (!fits) interp_.dvar_namespace.decision_variable_id_of(info.var->name, subscript);
  Index offset = 0;
  for (std::size_t k = 0; k < n; ++k) offset = offset * range.shape[k] + subscript[k];
  const Index id = range.start + offset;
  if (!info.binary) {
    if (info.fixed_bounds) {
      DecisionVarNamespace::record_bound(range, id, *info.fixed_bounds);
    } else {
      const double lower = eval_bound(info.lower, subscript);
      const double upper = eval_bound(info.upper, subscript);
      DecisionVarNamespace::record_bound(range, id, VarBound{lower, upper});
    }
  }
  return id;
}

Index FunctionConverter::decision_variable_id(VarId v, std::span<const Index> subscript) {
  return element_id(vars_[v], subscript);
}

Index FunctionConverter::variable_node_id(NodeId id, const Evaluator::Node& n) {
  VarInfo& info = vars_[node_var_[id]];
  if (n.op == Op::DecisionVar) return element_id(info, {});
  // The indices are held here: resolving bounds may evaluate subscripts again.
  if (n.count <= 8) {
    Index local[8];
    const std::uint32_t at = node_subscripts_[id];
    if (at != kNone) {
      // Elements bound to numbers in range, as eval_index reads them; anything else through it.
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const double* x = ev_.bound_scalar(subscript_slots_[at + k]);
        local[k] = x != nullptr && *x >= 0.0 && *x < 18446744073709551616.0 ? static_cast<Index>(*x)
                                                                           : ev_.eval_index(ev_.child_id(n.first + k));
      }
    } else {
      for (std::uint32_t k = 0; k < n.count; ++k) local[k] = ev_.eval_index(ev_.child_id(n.first + k));
    }
    return element_id(info, std::span<const Index>(local, n.count));
  }
  std::vector<Index> indices(n.count);
  for (std::uint32_t k = 0; k < n.count; ++k) indices[k] = ev_.eval_index(ev_.child_id(n.first + k));
  return element_id(info, indices);
}

// ---------------------------------------------------------------------------------------------
// Values and sums. Each step below is the FunctionSum (or scale_function) step it stands for.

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
    case Value::Kind::Linear:
      view.form = xf::Function::Form::Linear;
      view.terms = std::span<const xf::LinearTerm>(terms_).subspan(v.start);
      break;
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

xf::FunctionSum& FunctionConverter::general(Sum& s) {
  if (!s.general) {
    if (!s.linear) {
      s.general = std::make_unique<xf::FunctionSum>(xf::Function::constant(s.constant));
    } else {
      xf::Linear l;
      l.terms.assign(terms_.begin() + static_cast<std::ptrdiff_t>(s.start), terms_.end());
      l.constant = s.constant;
      terms_.resize(s.start);
      s.general = std::make_unique<xf::FunctionSum>(std::move(l), s.raw);
    }
  }
  return *s.general;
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
  add_linear_constant(s, v.constant);
}

inline void FunctionConverter::scale_linear(Value& v, double c) {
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

FunctionConverter::Value FunctionConverter::convert_node(NodeId id) {
  ev_.check_depth();
  // Nodes are copied, never referenced: expanding a power compiles new nodes.
  const Evaluator::Node n = ev_.node(id);
  Value v;
  switch (n.op) {
    case Op::DecisionVar:
    case Op::SubscriptDecisionVar: {
      const Index vid = variable_node_id(id, n);
      v.kind = Value::Kind::Linear;
      v.start = terms_.size();
      terms_.push_back(xf::LinearTerm{vid, 1.0});
      return v;
    }
    case Op::Min:
    case Op::Max:
      // Without decision variables the extremum is a number: its scalar value.
      if (expression_contains_decision_var(*n.source))
        eval_fail("min and max operations are not supported for decision variables");
      v.constant = ev_.eval(id);
      return v;
    case Op::Pow:
      if (pow_expands_[id]) return convert_power(id, n);
      v.constant = ev_.eval(id);
      return v;
    case Op::Add: {
      Sum s(terms_.size());
      for (std::uint32_t k = 0; k < n.count; ++k) add_to_sum(s, ev_.child_id(n.first + k));
      return finish(s);
    }
    case Op::Mul: {
      v.constant = 1.0;
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const NodeId c = ev_.child_id(n.first + k);
        if (shape_[c] == Shape::Constant) {
          const double factor = ev_.eval_quick(c);
          // acc * constant, as multiply makes it.
          if (v.kind == Value::Kind::Constant) {
            v.constant = xf::mul_ordered(v.constant, factor);
          } else if (v.kind == Value::Kind::Linear) {
            scale_linear(v, factor);
          } else {
            Value f;
            f.constant = factor;
            multiply(v, std::move(f));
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
    case Op::Reduction: return convert_reduction(n);
    default: v.constant = ev_.eval(id); return v;
  }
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
      const Index vid = variable_node_id(c, cn);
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

void FunctionConverter::reserve_like(std::size_t made, Index remaining) {
  // Room for the rest of a sum, assuming each step makes as many terms as the first: growing
  // the buffer step by step would touch (and copy) about twice the memory. The capacity that
  // doubling would reach, at once; untouched room costs address space only.
  constexpr std::size_t kMost = std::size_t{1} << 27;
  if (made == 0 || remaining == 0 || remaining > kMost / made) return;
  const std::size_t wanted = terms_.size() + made * static_cast<std::size_t>(remaining);
  if (wanted <= terms_.capacity() || wanted > kMost) return;
  try {
    terms_.reserve(std::bit_ceil(wanted));
  } catch (const std::bad_alloc&) {
    // Only an estimate: the sum grows step by step as it would have.
  }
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
  if (r.kind == ReductionOpKind::Sum) {
    Sum s(terms_.size());
    bool first = true;
    // A linear step over a range is compiled from the first step into a template that gives
    // the terms of the others.
    std::unique_ptr<Template> linear;
    // (Compiling costs about as much as a few steps: short sums are left as they are.)
    const bool templated = !r.condition && dom.counting() && size >= 16 && shape_[r.operand] == Shape::Other;
    // A variable, or one times numbers, is compiled into a step template in the same way.
    const bool stepped = !r.condition && dom.counting() && size >= 16 &&
                         (shape_[r.operand] == Shape::Variable || shape_[r.operand] == Shape::OneVariable);
    std::unique_ptr<ProductTemplate> step;
    double value = 0.0;
    for (Index k = 0; k < size; ++k) {
      if (r.condition && !keep[k]) continue;
      if (step != nullptr) {
        k = add_template_steps(s, *step, dom.start(), k, size);
        if (k == size) break;
      }
      if (linear != nullptr) {
        k = add_linear_template_steps(s, *linear, dom.start(), k, size);
        if (k == size) break;
      }
      ev_.bind_domain_value(r.slot, dom, k);
      const std::size_t before = terms_.size();
      if (linear != nullptr && !s.general) {
        value = static_cast<double>(dom.start() + k);
        xf::FunctionView view;
        if (template_view(*linear, std::span<const double>(&value, 1), view)) {
          // add_value of a linear value.
          terms_.insert(terms_.end(), view.terms.begin(), view.terms.end());
          add_linear_constant(s, view.constant);
          ev_.unbind(r.slot);
          continue;
        }
      }
      if (first && templated) {
        // add_to_sum for this shape, with the step's value seen on its way.
        Value v = convert_node(r.operand);
        if (v.kind == Value::Kind::Linear) {
          value = static_cast<double>(dom.start() + k);
          xf::FunctionView view;
          view.form = xf::Function::Form::Linear;
          view.constant = v.constant;
          view.terms = std::span<const xf::LinearTerm>(terms_).subspan(v.start);
          const double lo = static_cast<double>(dom.start());
          const double hi = static_cast<double>(dom.start() + (size - 1));
          const Evaluator::SlotId slot = r.slot;
          linear = compile_template(r.operand, std::span<const Evaluator::SlotId>(&slot, 1),
                                    std::span<const double>(&lo, 1), std::span<const double>(&hi, 1),
                                    std::span<const double>(&value, 1), view);
        }
        add_value(s, std::move(v));
      } else {
        add_to_sum(s, r.operand);
      }
      ev_.unbind(r.slot);
      if (first) {
        first = false;
        reserve_like(terms_.size() - before, size - k - 1);
        if (stepped)
          step = compile_step_template(r.operand, r.slot, static_cast<double>(dom.start()),
                                       static_cast<double>(dom.start() + (size - 1)));
      }
    }
    return finish(s);
  }
  Value acc;
  acc.constant = 1.0;
  for (Index k = 0; k < size; ++k) {
    if (r.condition && !keep[k]) continue;
    ev_.bind_domain_value(r.slot, dom, k);
    multiply(acc, convert_node(r.operand));
    ev_.unbind(r.slot);
  }
  return acc;
}

FunctionConverter::Value FunctionConverter::convert_power(NodeId id, const Evaluator::Node& n) {
  const NodeId base_node = ev_.child_id(n.first);
  const double exponent = ev_.eval(ev_.child_id(n.first + 1));
  // Whole numbers that fit 64 bits unsigned only (truncating, saturating, NaN to 0).
  Index power = 0;
  if (exponent >= 18446744073709551616.0) {
    power = std::numeric_limits<Index>::max();
  } else if (exponent > 0.0) {
    power = static_cast<Index>(exponent);
  }
  if (static_cast<double>(power) != exponent || std::trunc(exponent) != exponent) {
    const Expression& base = n.source->binary().left;
    eval_fail("The exponent of the power operator must be a non-negative integer when the base contains decision "
              "variables, but got " +
              number_text(NumericValue::floating(exponent)) + " on the base `" + expression_display(base) + "`");
  }
  if (power == 0) {
    Value one;
    one.constant = 1.0;
    return one;
  }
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
    owned_.push_back(build());
    product_root = compile(owned_.back());
    expanded_powers_.emplace(key, product_root);
  }
  return convert_node(product_root);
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
