/*
 * Compiles model expressions into the evaluator and classifies each new node once, in creation
 * order, so conversion can choose a path per node. Side tables indexed by node id (variable,
 * cached subscript slots, pow flag, shape) grow to the evaluator's node count; scanned_ marks how
 * far the scan has reached. Decision-variable occurrences get a memoized per-variable record with
 * compiled shape lengths and bound specs. At conversion time variable_node_id reads the
 * subscripts, element_id registers the variable in the interpreter's namespace on first use,
 * checks the subscript and records the element's bounds.
 */
#include "interpreter/conversion/program.hpp"

#include "model/expression/checks.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;

}  // namespace

// Scanning right after compiling gives every node a shape before a caller asks for it.
ConversionProgram::NodeId ConversionProgram::compile(const Expression& e) {
  const NodeId root = ev_.compile(e);
  scan_new_nodes();
  return root;
}

// The expression is kept in owned_ and compiled from there, so the nodes are made from the stored
// copy.
ConversionProgram::NodeId ConversionProgram::compile_owned(Expression e) {
  owned_.push_back(std::move(e));
  return compile(owned_.back());
}

void ConversionProgram::scan_new_nodes() {
  // Compiling a variable's shape or bounds adds nodes of its own, scanned by the same loop.
  if (scanning_) return;
  // The guard clears scanning_ when the scope ends, including by an exception from
  // compile_variable.
  struct Flag {
    bool& f;
    explicit Flag(bool& b) : f(b) { f = true; }
    ~Flag() { f = false; }
  } flag(scanning_);
  // node_count is re-read on every pass, so nodes that compile_variable adds during the loop are
  // scanned by this same loop.
  while (scanned_ < ev_.node_count()) {
    const auto id = static_cast<NodeId>(scanned_++);
    if (node_var_.size() < ev_.node_count()) {
      node_var_.resize(ev_.node_count(), kNone);
      node_subscripts_.resize(ev_.node_count(), kNone);
      pow_expands_.resize(ev_.node_count(), 0);
      shape_.resize(ev_.node_count(), Shape::Other);
    }
    // Held by value because compile_variable below adds nodes to the evaluator.
    const Evaluator::Node n = ev_.node(id);
    if (n.op == Op::DecisionVar || n.op == Op::SubscriptDecisionVar) {
      const VarId v = compile_variable(ev_.decision_var_of(n));
      node_var_[id] = v;
      shape_[id] = Shape::Variable;
      // Slots are cached only when there are at most 8 subscripts and every one is an Element
      // node; variable_node_id then reads their bound numbers directly.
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
      // For example, 2 * x * y has two Variable children and no others, so it becomes
      // ProductOfTwoVariables; x * (a + b) has an Add child, which is not Constant, so it stays
      // Other.
      bool others_constant = true;
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const Shape c = shape_[ev_.child_id(n.first + k)];
        if (c == Shape::Variable) {
          ++vars;
        } else if (c != Shape::Constant) {
          others_constant = false;
        }
      }
      if (others_constant && vars == 1) shape_[id] = Shape::ProductOfOneVariable;
      if (others_constant && vars == 2) shape_[id] = Shape::ProductOfTwoVariables;
    } else {
      // A power whose left operand contains a decision variable is never marked Constant, even
      // though Pow passes constant_like.
      if (n.op == Op::Pow) pow_expands_[id] = expression_contains_decision_var(n.source->binary().left) ? 1 : 0;
      if (constant_like(n) && !pow_expands_[id]) shape_[id] = Shape::Constant;
    }
  }
}

// Tests the operator alone, without looking at children; these operators can combine decision
// variables.
bool ConversionProgram::constant_like(const Evaluator::Node& n) const {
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

// Scalar bounds are one node; Array bounds index the whole placeholder with the element's
// subscript; Subscript bounds index it partially first.
ConversionProgram::BoundSpec ConversionProgram::compile_bound(const DecisionVarBound& b) {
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
    // The chain is followed from the outermost subscript down to the subscripted base; a base that
    // is not a placeholder falls back to a scalar expression.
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
      // Walked in reverse so the innermost subscripts come first: A[i][j] gives i, then j.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const Expression& e : (*it)->subscripts) spec.subscripts.push_back(ev_.compile(e));
      break;
    }
  }
  return spec;
}

// Memoized by the DecisionVar's address, so each variable is compiled once.
ConversionProgram::VarId ConversionProgram::compile_variable(const DecisionVar& var) {
  auto it = var_ids_.find(&var);
  if (it != var_ids_.end()) return it->second;
  Variable info;
  info.var = &var;
  info.binary = var.kind == DecisionVarKind::Binary;
  for (const Expression& len : var.shape) info.shape.push_back(ev_.compile(len));
  if (!info.binary) {
    info.lower = compile_bound(var.lower_bound);
    info.upper = compile_bound(var.upper_bound);
    auto fixed = [&](const BoundSpec& b) {
      return b.kind == BoundSpec::Kind::Scalar && ev_.node(b.node).op == Op::Constant;
    };
    // Bounds count as fixed only when both are Constant nodes; element_id then records them
    // without evaluating anything.
    if (fixed(info.lower) && fixed(info.upper))
      info.fixed_bounds = VarBound{ev_.node(info.lower.node).value, ev_.node(info.upper.node).value};
  }
  const auto id = static_cast<VarId>(vars_.size());
  vars_.push_back(std::move(info));
  var_ids_.emplace(&var, id);
  // Compiling the shape and bounds added nodes; inside the scan loop this call returns at once and
  // the loop reaches them.
  scan_new_nodes();
  return id;
}

double ConversionProgram::eval_bound(const BoundSpec& b, std::span<const Index> subscript) {
  switch (b.kind) {
    case BoundSpec::Kind::Scalar: return ev_.eval(b.node);
    case BoundSpec::Kind::Array: return index_instance_data(ev_.placeholder_data(b.data), subscript);
    case BoundSpec::Kind::Subscript: {
      const InstanceDataValue& whole = ev_.placeholder_data(b.data);
      std::vector<Index> at;
      ev_.eval_subscripts(b.subscripts, at);
      // Example: a variable subscript (3, 5) and a bound B[k] over 2-D data leave rest = 1, so the
      // tail is (5).
      const InstanceDataValue part = index_instance_data_partial(whole, at);
      const std::size_t rest = instance_data_ndim(part);
      const std::span<const Index> tail =
          rest <= subscript.size() ? subscript.subspan(subscript.size() - rest) : subscript;
      return index_instance_data(part, tail);
    }
  }
  // Reached only for a kind outside the three handled above.
  return 0.0;
}

// The range is resolved lazily: an existing registration under the name is reused, otherwise the
// shape lengths are evaluated now and the variable is registered.
IdRange& ConversionProgram::resolve_range(Variable& info) {
  if (info.range != nullptr) return *info.range;
  DecisionVarNamespace& ns = interp_.dvar_namespace;
  const DecisionVar& var = *info.var;
  IdRange* range = ns.try_find_id_range(var.name);
  if (range == nullptr) {
    std::vector<Index> shape;
    shape.reserve(info.shape.size());
    // A length reads as a subscript does: non-negative, truncated, saturated.
    for (NodeId n : info.shape) shape.push_back(ev_.eval_index(n));
    ns.register_decision_variable(var.name, std::move(shape), var.kind);
    range = ns.try_find_id_range(var.name);
  }
  info.range = range;
  return *range;
}

// The common case of every variable occurrence, kept inline in the loops that call it.
[[gnu::always_inline]] inline Index ConversionProgram::element_id(Variable& info, std::span<const Index> subscript) {
  IdRange& range = info.range != nullptr ? *info.range : resolve_range(info);
  // The namespace reports the out-of-range failure.
  if (!range.holds(subscript)) interp_.dvar_namespace.decision_variable_id_of(info.var->name, subscript);
  const Index id = range.id_at(subscript);
  // Bounds are recorded on every occurrence of a non-binary element, evaluated at this subscript
  // unless fixed.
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

Index ConversionProgram::variable_node_id(NodeId id, const Evaluator::Node& n) {
  Variable& info = vars_[node_var_[id]];
  if (n.op == Op::DecisionVar) return element_id(info, {});
  // The indices are held here: resolving bounds may evaluate subscripts again.
  if (n.count <= 8) {
    // Up to 8 subscripts are held on the stack.
    Index local[8];
    const std::uint32_t at = node_subscripts_[id];
    if (at != kNone) {
      // Elements bound to numbers in range, as eval_index reads them; anything else through it.
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const double* x = ev_.bound_scalar(subscript_slots_[at + k]);
        // A bound number in [0, 2^64) is truncated directly; a negative or NaN number, one too
        // large, or an unbound slot goes through eval_index.
        local[k] = x != nullptr && *x >= 0.0 && *x < 18446744073709551616.0 ? static_cast<Index>(*x)
                                                                           : ev_.eval_index(ev_.child_id(n.first + k));
      }
    } else {
      for (std::uint32_t k = 0; k < n.count; ++k) local[k] = ev_.eval_index(ev_.child_id(n.first + k));
    }
    return element_id(info, std::span<const Index>(local, n.count));
  }
  // More than 8 subscripts use a heap vector instead.
  std::vector<Index> indices(n.count);
  for (std::uint32_t k = 0; k < n.count; ++k) indices[k] = ev_.eval_index(ev_.child_id(n.first + k));
  return element_id(info, indices);
}

}  // namespace orv
