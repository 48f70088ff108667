/*
 * Compiles expressions into a flat table of nodes and evaluates them to doubles against instance
 * data and the current bindings of named elements. Compilation stores each node's children
 * contiguously in child_ids_, interns element names as slots, and resolves placeholders into data
 * references. Problems found while compiling become Failure nodes, which raise their message only
 * if they are evaluated. Reductions, conditions and domains go into side tables referenced by
 * index. During evaluation, a reduction binds its index slot to each domain value in turn;
 * load_bindings and store_bindings exchange bindings with an element stack keyed by name.
 */
#include "interpreter/evaluation/evaluator.hpp"

#include <cmath>
#include <limits>

#include "util/stack_guard.hpp"

namespace orv {

void check_iteration_count(std::string_view element_name, Index count) {
  // Fails, naming the element, when a range or a data source would need more than
  // kMaxIterationCount iterations.
  if (count > kMaxIterationCount)
    eval_fail("Element '" + std::string(element_name) + "' ranges over " + std::to_string(count) +
              " values, too many to iterate");
}

namespace {

// A subscript value as an index: negative and NaN fail, others truncate and saturate.
inline Index to_index(double v) {
  // The negated comparison also sends NaN to the failure. Positive values truncate, so 2.7 gives
  // 2, and values of 2^64 or more saturate to the largest Index.
  if (!(v >= 0.0)) eval_fail("Subscript must be non-negative");
  if (v >= 18446744073709551616.0) return std::numeric_limits<Index>::max();
  return static_cast<Index>(v);
}

// The subscripts of a subscript node, the innermost subscripted variable's first (nested
// subscripts only occur while expressions are built; they stand for the joined list).
const SubscriptedVariable& collect_subscripts(const Subscript& s, std::vector<const Expression*>& out) {
  // The chain is gathered outermost first and then walked in reverse, so for (a[i])[j] the list
  // holds i before j.
  const SubscriptedVariable* var = &s.variable;
  std::vector<const Subscript*> chain{&s};
  while (var->kind() == SubscriptedVariable::Kind::Subscript) {
    chain.push_back(&var->subscript());
    var = &var->subscript().variable;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const Expression& e : (*it)->subscripts) out.push_back(&e);
  return *var;
}

std::string decision_var_message(const std::string& name) {
  return "Interpreter tried to evaluate the decision variable '" + name + "' as a determined scalar.";
}

// Indices of one subscripted read, on the stack when there are few.
class IndexBuffer {
 public:
  // Up to kInline indices live inside the object; a larger count goes to the heap vector, sized
  // once here.
  explicit IndexBuffer(std::size_t n) : n_(n) {
    if (n > kInline) heap_.resize(n);
  }
  Index* data() { return n_ > kInline ? heap_.data() : inline_; }
  std::span<const Index> span() { return std::span<const Index>(data(), n_); }

 private:
  static constexpr std::size_t kInline = 8;
  std::size_t n_;
  Index inline_[kInline];
  std::vector<Index> heap_;
};

}  // namespace

namespace {

// The lowest stack address a walk may reach: the floor check_stack() keeps.
const char* stack_floor() {
  // check_stack() runs before the floor is read, so the value taken is the floor it keeps for this
  // thread; lower_stack_floor() reads it again later.
  check_stack();
  return reinterpret_cast<const char*>(detail::t_walk_window.floor);
}

}  // namespace

// The stack floor is captured once, on the thread that constructs the evaluator.
Evaluator::Evaluator(const ValueMap& instance_data) : instance_data_(instance_data), stack_floor_(stack_floor()) {}

void Evaluator::lower_stack_floor() const { stack_floor_ = stack_floor(); }

// ---------------------------------------------------------------------------------------------
// Compilation.

std::uint32_t Evaluator::message(std::string text) {
  // Messages are referred to by position; Failure nodes, failed data references and failed domains
  // store that position.
  messages_.push_back(std::move(text));
  return static_cast<std::uint32_t>(messages_.size() - 1);
}

void Evaluator::fail_message(std::uint32_t m) const { eval_fail(messages_[m]); }

// Each call appends a new reference, even for a name already looked up. A missing name or a wrong
// number of dimensions is stored as a message, which is raised only when data() is asked for this
// reference.
std::uint32_t Evaluator::lookup_placeholder(const Placeholder& p) {
  DataRef r;
  auto it = instance_data_.find(p.name);
  if (it == instance_data_.end()) {
    r.failure = message("Instance data '" + p.name + "' not found");
  } else {
    std::uint64_t ndim = instance_data_ndim(it->second);
    if (ndim != p.ndim) {
      r.failure = message("Dimension mismatch for placeholder '" + p.name + "': expected " + std::to_string(p.ndim) +
                          ", got " + std::to_string(ndim));
    } else {
      r.value = &it->second;
    }
  }
  data_refs_.push_back(r);
  return static_cast<std::uint32_t>(data_refs_.size() - 1);
}

const InstanceDataValue& Evaluator::data(std::uint32_t ref) const {
  const DataRef& r = data_refs_[ref];
  if (r.value == nullptr) fail_message(r.failure);
  return *r.value;
}

// Names are interned: the same element name always maps to the same slot, wherever it appears.
Evaluator::SlotId Evaluator::slot(std::string_view name) {
  auto it = slot_ids_.find(name);
  if (it != slot_ids_.end()) return it->second;
  const auto id = static_cast<SlotId>(slots_.size());
  Slot fresh;
  fresh.name = std::string(name);
  slots_.push_back(std::move(fresh));
  slot_ids_.emplace(std::string(name), id);
  return id;
}

// Walks from the node's source expression, through an array-length operand or any nesting of
// subscripts, to the decision variable at the root.
const DecisionVar& Evaluator::decision_var_of(const Node& n) const {
  const Expression& e = *n.source;
  const SubscriptedVariable* var = nullptr;
  if (e.kind() == ExprKind::DecisionVar) return e.decision_var();
  if (e.kind() == ExprKind::Subscript) {
    var = &e.subscript().variable;
  } else {
    var = &e.array_length().array.subscript().variable;
  }
  while (var->kind() == SubscriptedVariable::Kind::Subscript) var = &var->subscript().variable;
  return var->decision_var();
}

Evaluator::NodeId Evaluator::push(Node n) {
  nodes_.push_back(n);
  return static_cast<NodeId>(nodes_.size() - 1);
}

// All children are compiled before any id is appended, because compiling a child appends that
// child's own children to child_ids_. Appending each id as it comes would interleave the lists and
// break the rule that a node's children sit at first through first + count - 1.
std::uint32_t Evaluator::compile_children(std::span<const Expression* const> exprs) {
  std::vector<NodeId> ids;
  ids.reserve(exprs.size());
  for (const Expression* e : exprs) ids.push_back(compile(*e));
  auto first = static_cast<std::uint32_t>(child_ids_.size());
  child_ids_.insert(child_ids_.end(), ids.begin(), ids.end());
  return first;
}

Evaluator::NodeId Evaluator::compile_number(const Expression& e) {
  const NumericValue& v = e.number();
  if (v.is_float()) return push(Node{.op = Op::Constant, .value = v.f, .source = &e});
  // Integers must convert exactly: back from the nearest float (truncating, saturating) to
  // the same integer.
  const double d = static_cast<double>(v.i);
  // Example: 2^53 + 1 becomes 2^53 as a double and converts back to a different integer, so it
  // compiles to a Failure node rather than a constant.
  const std::int64_t back =
      d >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(d);
  if (back != v.i)
    return push(Node{.op = Op::Failure,
                     .table_index = message("Integer value '" + std::to_string(v.i) +
                                    "' cannot be represented as a 64-bit floating point number"),
                     .source = &e});
  return push(Node{.op = Op::Constant, .value = d, .source = &e});
}

Evaluator::NodeId Evaluator::compile_subscript(const Expression& e, const Subscript& s) {
  std::vector<const Expression*> subs;
  const SubscriptedVariable& var = collect_subscripts(s, subs);
  // Starts as a placeholder read; the switch below retargets it to an element read or to a
  // decision-variable read.
  Node n{.op = Op::SubscriptPlaceholder, .source = &e};
  n.first = compile_children(subs);
  n.count = static_cast<std::uint32_t>(subs.size());
  switch (var.kind()) {
    case SubscriptedVariable::Kind::Placeholder: n.table_index = lookup_placeholder(var.placeholder()); break;
    case SubscriptedVariable::Kind::Element:
      n.op = Op::SubscriptElement;
      n.slot = slot(var.element().name);
      break;
    default:
      n.op = Op::SubscriptDecisionVar;
      break;
  }
  return push(n);
}

Evaluator::NodeId Evaluator::compile_array_length(const Expression& e, const ArrayLength& a) {
  Node n{.op = Op::LengthPlaceholder, .axis = a.axis, .source = &e};
  switch (a.array.kind()) {
    case ArrayOperand::Kind::Placeholder: {
      // Known now: the data's length, or the failure of its lookup or of the length.
      std::uint32_t ref = lookup_placeholder(a.array.placeholder());
      const DataRef& r = data_refs_[ref];
      if (r.value == nullptr) return push(Node{.op = Op::Failure, .table_index = r.failure, .source = &e});
      try {
        Index len = instance_data_len_at(*r.value, {}, a.axis);
        return push(Node{.op = Op::Constant, .value = static_cast<double>(len), .source = &e});
      } catch (const EvalError& err) {
        return push(Node{.op = Op::Failure, .table_index = message(err.text()), .source = &e});
      }
    }
    case ArrayOperand::Kind::Element:
      n.op = Op::LengthElement;
      n.slot = slot(a.array.element().name);
      return push(n);
    case ArrayOperand::Kind::Subscript: break;
  }
  // Reached only for a subscripted array; the length is then taken at evaluation time, at the
  // evaluated subscripts.
  std::vector<const Expression*> subs;
  const SubscriptedVariable& var = collect_subscripts(a.array.subscript(), subs);
  n.first = compile_children(subs);
  n.count = static_cast<std::uint32_t>(subs.size());
  switch (var.kind()) {
    case SubscriptedVariable::Kind::Placeholder: n.table_index = lookup_placeholder(var.placeholder()); break;
    case SubscriptedVariable::Kind::Element:
      n.op = Op::LengthElement;
      n.slot = slot(var.element().name);
      break;
    default:
      n.op = Op::LengthDecisionVar;
      break;
  }
  return push(n);
}

Evaluator::NodeId Evaluator::compile(const Expression& e) {
  check_depth();
  switch (e.kind()) {
    case ExprKind::NumberLit: return compile_number(e);
    case ExprKind::Placeholder: {
      const Placeholder& p = e.placeholder();
      std::uint32_t ref = lookup_placeholder(p);
      const DataRef& r = data_refs_[ref];
      if (r.value == nullptr) return push(Node{.op = Op::Failure, .table_index = r.failure, .source = &e});
      // Data that converts to a number is folded into a constant now; any other data compiles to a
      // Failure node.
      if (std::optional<double> x = instance_data_as_number(*r.value))
        return push(Node{.op = Op::Constant, .value = *x, .source = &e});
      return push(Node{.op = Op::Failure,
                       .table_index = message("Try to evaluate a non-scalar value '" + p.name + "' as a scalar"),
                       .source = &e});
    }
    case ExprKind::Element: return push(Node{.op = Op::Element, .slot = slot(e.element().name), .source = &e});
    case ExprKind::DecisionVar:
      return push(Node{.op = Op::DecisionVar, .source = &e});
    case ExprKind::Subscript: return compile_subscript(e, e.subscript());
    case ExprKind::ArrayLength: return compile_array_length(e, e.array_length());
    case ExprKind::UnaryOp: {
      const Expression* operand = &e.unary().operand;
      std::uint32_t first = compile_children(std::span<const Expression* const>(&operand, 1));
      return push(Node{.op = Op::Unary, .sub = static_cast<std::uint8_t>(e.unary().kind), .first = first, .count = 1,
                       .source = &e});
    }
    case ExprKind::BinaryOp: {
      const BinaryOp& b = e.binary();
      const Expression* operands[2] = {&b.left, &b.right};
      std::uint32_t first = compile_children(operands);
      return push(Node{.op = b.kind == BinaryOpKind::Pow ? Op::Pow : Op::Mod, .first = first, .count = 2, .source = &e});
    }
    case ExprKind::CommutativeOp: {
      const CommutativeOp& c = e.commutative();
      std::vector<const Expression*> terms;
      terms.reserve(c.terms.size());
      for (const Expression& t : c.terms) terms.push_back(&t);
      Op op = Op::Add;
      switch (c.kind) {
        case CommutativeOpKind::Add: op = Op::Add; break;
        case CommutativeOpKind::Mul: op = Op::Mul; break;
        case CommutativeOpKind::Min: op = Op::Min; break;
        case CommutativeOpKind::Max: op = Op::Max; break;
      }
      std::uint32_t first = compile_children(terms);
      return push(Node{.op = op, .first = first, .count = static_cast<std::uint32_t>(terms.size()), .source = &e});
    }
    case ExprKind::ReductionOp: {
      const ReductionOp& r = e.reduction();
      // The domain is compiled first, then the condition, then the operand. Reductions nested in
      // the operand are pushed to reductions_ first, so this one's table index is taken only after
      // its own push.
      Reduction red{r.kind, slot(r.index.name), compile_domain(r.index), std::nullopt, 0};
      if (r.condition) red.condition = compile_condition(*r.condition);
      red.operand = compile(r.operand);
      reductions_.push_back(red);
      return push(Node{
          .op = Op::Reduction, .table_index = static_cast<std::uint32_t>(reductions_.size() - 1), .source = &e});
    }
  }
  return push(Node{.op = Op::Failure, .table_index = message("unknown expression kind"), .source = &e});
}

Evaluator::CondId Evaluator::compile_condition(const ConditionalExpr& c) {
  check_depth();
  CondSpec compiled{};
  if (c.is_comparison()) {
    const ComparisonOp& cmp = c.comparison();
    compiled.logical = false;
    compiled.kind = static_cast<std::uint8_t>(cmp.kind);
    compiled.left = compile(cmp.left);
    compiled.right = compile(cmp.right);
  } else {
    const LogicalOp& l = c.logical();
    compiled.logical = true;
    compiled.kind = static_cast<std::uint8_t>(l.kind);
    std::vector<CondId> terms;
    terms.reserve(l.terms.size());
    // Child conditions are compiled, and pushed to conds_, before their parent. Their ids are then
    // stored contiguously in cond_child_ids_, in the same way compile_children stores node ids.
    for (const ConditionalExpr& t : l.terms) terms.push_back(compile_condition(t));
    compiled.first = static_cast<std::uint32_t>(cond_child_ids_.size());
    compiled.count = static_cast<std::uint32_t>(terms.size());
    cond_child_ids_.insert(cond_child_ids_.end(), terms.begin(), terms.end());
  }
  conds_.push_back(compiled);
  return static_cast<CondId>(conds_.size() - 1);
}

Evaluator::DomainId Evaluator::compile_domain(const Element& element) {
  check_depth();
  DomainSpec d{};
  d.index_slot = slot(element.name);
  const BelongTo& set = element.belong_to;
  switch (set.kind()) {
    case BelongTo::Kind::Range:
      d.kind = DomainSpec::Kind::Range;
      d.start = compile(set.range().start);
      d.end = compile(set.range().end);
      break;
    case BelongTo::Kind::Placeholder:
      d.kind = DomainSpec::Kind::Placeholder;
      d.data = lookup_placeholder(set.placeholder());
      break;
    case BelongTo::Kind::Element:
      d.kind = DomainSpec::Kind::Element;
      d.slot = slot(set.element().name);
      break;
    case BelongTo::Kind::Subscript: {
      std::vector<const Expression*> subs;
      const SubscriptedVariable& var = collect_subscripts(set.subscript(), subs);
      switch (var.kind()) {
        case SubscriptedVariable::Kind::Placeholder:
          d.kind = DomainSpec::Kind::SubscriptPlaceholder;
          d.data = lookup_placeholder(var.placeholder());
          break;
        case SubscriptedVariable::Kind::Element:
          d.kind = DomainSpec::Kind::SubscriptElement;
          d.slot = slot(var.element().name);
          break;
        // A decision variable cannot be iterated. The domain becomes a Failure that carries its
        // message index in `data`, and no subscripts are compiled for it.
        default:
          d.kind = DomainSpec::Kind::Failure;
          d.data = message("Decision variable is not allowed in the range");
          break;
      }
      if (d.kind != DomainSpec::Kind::Failure) {
        d.first = compile_children(subs);
        d.count = static_cast<std::uint32_t>(subs.size());
      }
      break;
    }
  }
  domains_.push_back(d);
  return static_cast<DomainId>(domains_.size() - 1);
}

// ---------------------------------------------------------------------------------------------
// Bindings.

const InstanceDataValue& Evaluator::bound_value(SlotId s) const {
  const Slot& slot = slots_[s];
  // Reading an unbound slot always fails, naming the element.
  if (!slot.bound) eval_fail("Unbound element '" + slot.name + "' is used");
  return slot.value;
}

double Evaluator::element_number(SlotId s) const {
  const InstanceDataValue& v = bound_value(s);
  // A plain scalar is returned directly, other data that instance_data_as_number accepts is
  // converted, and anything else fails.
  if (const double* x = v.if_scalar()) return *x;
  if (std::optional<double> x = instance_data_as_number(v)) return *x;
  eval_fail("Element '" + slots_[s].name + "' is not a scalar");
}

void Evaluator::load_bindings(const ValueMap& element_stack) {
  // Only slots whose names appear in the stack are bound and marked from_stack; all other slots
  // keep their current state.
  if (element_stack.empty()) return;
  for (Slot& s : slots_) {
    auto it = element_stack.find(s.name);
    if (it == element_stack.end()) continue;
    s.bound = true;
    s.from_stack = true;
    s.value = it->second;
  }
}

void Evaluator::store_bindings(ValueMap& element_stack) const {
  for (const Slot& s : slots_) {
    // Only slots that were loaded from the stack and are now unbound remove their name from it; no
    // values are written back.
    if (!s.from_stack || s.bound) continue;
    auto it = element_stack.find(s.name);
    if (it != element_stack.end()) element_stack.erase(it);
  }
}

// ---------------------------------------------------------------------------------------------
// Evaluation.

void Evaluator::eval_subscripts(std::span<const NodeId> subscripts, std::vector<Index>& out) {
  out.clear();
  out.reserve(subscripts.size());
  for (NodeId n : subscripts) out.push_back(eval_index(n));
}

InstanceDataValue Evaluator::Domain::value(Index k) const {
  // A counting domain yields start + k as a number; any other domain yields entry k of its source
  // data.
  if (counting_) return static_cast<double>(start_ + k);
  return instance_data_entry(source_, k);
}

void Evaluator::bind_domain_value(SlotId s, const Domain& domain, Index k) {
  if (domain.counting_) {
    bind_scalar(s, static_cast<double>(domain.start_ + k));
    return;
  }
  // Rows of a vector are numbers: no view needed.
  if (const DenseArray* a = domain.source_.if_array(); a != nullptr && a->ndim() == 1) {
    bind_scalar(s, a->data()[k]);
    return;
  }
  bind(s, instance_data_entry(domain.source_, k));
}

bool Evaluator::is_fixed_range(DomainId id) const {
  const DomainSpec& d = domains_[id];
  // True only for a range whose two ends both compiled to constants.
  return d.kind == DomainSpec::Kind::Range && nodes_[d.start].op == Op::Constant && nodes_[d.end].op == Op::Constant;
}

Evaluator::Domain Evaluator::eval_domain(DomainId id) {
  const DomainSpec& d = domains_[id];
  Domain dom;
  InstanceDataValue source;
  switch (d.kind) {
    case DomainSpec::Kind::Range: {
      const Index start = to_index(eval(d.start));
      const Index end = to_index(eval(d.end));
      dom.start_ = start;
      // An empty or reversed range has no values: start 5 and end 3 give a count of 0.
      dom.count_ = end > start ? end - start : 0;
      check_iteration_count(slots_[d.index_slot].name, dom.count_);
      return dom;
    }
    case DomainSpec::Kind::Placeholder: source = data(d.data); break;
    case DomainSpec::Kind::Element: source = bound_value(d.slot); break;
    case DomainSpec::Kind::SubscriptPlaceholder:
    case DomainSpec::Kind::SubscriptElement: {
      // The subscripted value first (held here: subscripts may rebind its element), then the
      // subscripts.
      InstanceDataValue whole = d.kind == DomainSpec::Kind::SubscriptPlaceholder ? data(d.data) : bound_value(d.slot);
      std::vector<Index> indices;
      eval_subscripts(std::span<const NodeId>(child_ids_).subspan(d.first, d.count), indices);
      source = index_instance_data_partial(whole, indices);
      break;
    }
    case DomainSpec::Kind::Failure: fail_message(d.data);
  }
  // The source is iterated entry by entry when it is an array of at least one dimension or a
  // jagged value that is not a leaf. The source is stored only in that case, and only the other
  // branch checks the count against kMaxIterationCount.
  const bool has_axis = (source.if_array() != nullptr && source.array().ndim() > 0) ||
                        (source.if_jagged() != nullptr && !source.jagged().data().is_leaf);
  if (has_axis) {
    dom.counting_ = false;
    dom.count_ = instance_data_entry_count(source);
    dom.source_ = std::move(source);
  } else {
    dom.count_ = instance_data_entry_count(source);
    check_iteration_count(slots_[d.index_slot].name, dom.count_);
  }
  return dom;
}

double Evaluator::eval_reduction(const Node& n) {
  const Reduction& r = reductions_[n.table_index];
  const Domain dom = eval_domain(r.domain);
  const bool sum = r.kind == ReductionOpKind::Sum;
  // A sum starts from -0.0, the exact identity of IEEE addition; starting from +0.0 would turn a
  // sum of only -0.0 terms into +0.0. An empty sum yields -0.0 and an empty product 1.0.
  double acc = sum ? -0.0 : 1.0;
  auto fold = [&](Index k) {
    bind_domain_value(r.slot, dom, k);
    const double v = eval(r.operand);
    unbind(r.slot);
    if (sum) {
      acc += v;
    } else {
      acc *= v;
    }
  };
  const Index size = dom.size();
  if (!r.condition) {
    if (dom.counting_) {
      // Numbers: the binding is one store per value.
      Slot& s = slots_[r.slot];
      for (Index k = 0; k < size; ++k) {
        // The slot is written directly, bound for the operand and unbound right after, in place of
        // bind_domain_value and unbind.
        s.bound = true;
        s.value.set_scalar(static_cast<double>(dom.start_ + k));
        const double v = eval(r.operand);
        s.bound = false;
        if (sum) {
          acc += v;
        } else {
          acc *= v;
        }
      }
      return acc;
    }
    for (Index k = 0; k < size; ++k) fold(k);
    return acc;
  }
  // Every value's condition is decided before the operand is evaluated for any of them.
  std::vector<bool> keep(size);
  for (Index k = 0; k < size; ++k) {
    bind_domain_value(r.slot, dom, k);
    keep[k] = eval_condition(*r.condition);
    unbind(r.slot);
  }
  for (Index k = 0; k < size; ++k)
    if (keep[k]) fold(k);
  return acc;
}

Index Evaluator::eval_index_slow(NodeId id) { return to_index(eval(id)); }

double Evaluator::eval_data_quick(NodeId id, const Node& n) {
  // As eval indexes it, without the index buffer; anything else (and every failure) through eval.
  if (n.count == 1) {
    const Node& at = nodes_[child_ids_[n.first]];
    const InstanceDataValue* v = data_refs_[n.table_index].value;
    const DenseArray* a = v != nullptr ? v->if_array() : nullptr;
    // Example: with the element bound to 2.0 and a vector of length 5, this reads data[2 *
    // stride]. An unbound, non-scalar, negative or out-of-range element takes the eval path
    // instead, which produces the failure.
    if (at.op == Op::Element && a != nullptr && a->ndim() == 1) {
      const Slot& s = slots_[at.slot];
      const double* x = s.bound ? s.value.if_scalar() : nullptr;
      if (x != nullptr && *x >= 0.0 && *x < 18446744073709551616.0) {
        const auto k = static_cast<Index>(*x);
        if (k < a->len(0)) return a->data()[k * a->stride(0)];
      }
    }
  }
  return eval(id);
}

double Evaluator::eval(NodeId id) {
  check_depth();
  const Node& n = nodes_[id];
  switch (n.op) {
    case Op::Constant: return n.value;
    case Op::Failure: fail_message(n.table_index);
    // A decision variable has no value here, so evaluating one always fails with its name.
    case Op::DecisionVar: eval_fail(decision_var_message(decision_var_of(n).name));
    case Op::Element: {
      const Slot& s = slots_[n.slot];
      // A bound scalar is answered in place. element_number handles the rest: it fails for an
      // unbound slot and converts data that can be read as a number.
      if (s.bound)
        if (const double* x = s.value.if_scalar()) return *x;
      return element_number(n.slot);
    }
    case Op::SubscriptPlaceholder:
    case Op::SubscriptElement:
    case Op::SubscriptDecisionVar:
    case Op::LengthPlaceholder:
    case Op::LengthElement:
    case Op::LengthDecisionVar: {
      // Every subscript is evaluated, left to right, before the data or the bound value is read;
      // up to eight of them are held on the stack.
      IndexBuffer idx(n.count);
      Index* out = idx.data();
      for (std::uint32_t k = 0; k < n.count; ++k) out[k] = eval_index(child_ids_[n.first + k]);
      switch (n.op) {
        case Op::SubscriptPlaceholder: return index_instance_data(data(n.table_index), idx.span());
        case Op::SubscriptElement: return index_instance_data(bound_value(n.slot), idx.span());
        case Op::LengthPlaceholder:
          return static_cast<double>(instance_data_len_at(data(n.table_index), idx.span(), n.axis));
        case Op::LengthElement:
          return static_cast<double>(instance_data_len_at(bound_value(n.slot), idx.span(), n.axis));
        default: eval_fail(decision_var_message(decision_var_of(n).name));
      }
    }
    case Op::Unary: {
      const double x = eval(child_ids_[n.first]);
      switch (static_cast<UnaryOpKind>(n.sub)) {
        case UnaryOpKind::Abs: return std::fabs(x);
        case UnaryOpKind::Ceil: return std::ceil(x);
        case UnaryOpKind::Floor: return std::floor(x);
        case UnaryOpKind::Ln: return std::log(x);
        case UnaryOpKind::Log10: return std::log10(x);
        case UnaryOpKind::Log2: return std::log2(x);
      }
      return x;
    }
    case Op::Pow: {
      const double l = eval(child_ids_[n.first]);
      const double r = eval(child_ids_[n.first + 1]);
      return std::pow(l, r);
    }
    case Op::Mod: {
      const double l = eval(child_ids_[n.first]);
      const double r = eval(child_ids_[n.first + 1]);
      return std::fmod(l, r);
    }
    case Op::Add: {
      // Starts at -0.0 for the same reason as in eval_reduction, so a sum of no terms, or of only
      // -0.0 terms, stays -0.0.
      double acc = -0.0;
      for (std::uint32_t k = 0; k < n.count; ++k) acc += eval(child_ids_[n.first + k]);
      return acc;
    }
    case Op::Mul: {
      double acc = 1.0;
      for (std::uint32_t k = 0; k < n.count; ++k) acc *= eval(child_ids_[n.first + k]);
      return acc;
    }
    case Op::Min: {
      // An empty Min yields +infinity and an empty Max -infinity. A NaN child never replaces the
      // accumulator, since comparisons with NaN are false.
      double acc = std::numeric_limits<double>::infinity();
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const double v = eval(child_ids_[n.first + k]);
        if (v < acc) acc = v;
      }
      return acc;
    }
    case Op::Max: {
      double acc = -std::numeric_limits<double>::infinity();
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const double v = eval(child_ids_[n.first + k]);
        if (v > acc) acc = v;
      }
      return acc;
    }
    case Op::Reduction: return eval_reduction(n);
  }
  return 0.0;
}

bool Evaluator::eval_condition(CondId id) {
  check_depth();
  const CondSpec& c = conds_[id];
  if (!c.logical) {
    const double l = eval(c.left);
    const double r = eval(c.right);
    // These are IEEE comparisons: when either side is NaN, only NotEqual holds.
    switch (static_cast<ComparisonOpKind>(c.kind)) {
      case ComparisonOpKind::Equal: return l == r;
      case ComparisonOpKind::NotEqual: return l != r;
      case ComparisonOpKind::LessThan: return l < r;
      case ComparisonOpKind::LessThanEqual: return l <= r;
      case ComparisonOpKind::GreaterThan: return l > r;
      case ComparisonOpKind::GreaterThanEqual: return l >= r;
    }
    return false;
  }
  // No short-circuit: every term is evaluated (and may fail) before the connective applies.
  std::uint32_t trues = 0;
  for (std::uint32_t k = 0; k < c.count; ++k) trues += eval_condition(cond_child_ids_[c.first + k]) ? 1 : 0;
  // An empty And is true, and an empty Or or Xor is false.
  switch (static_cast<LogicalOpKind>(c.kind)) {
    case LogicalOpKind::And: return trues == c.count;
    case LogicalOpKind::Or: return trues > 0;
    // Xor holds for an odd count of true terms: it holds with three of three true and fails with
    // two.
    case LogicalOpKind::Xor: return trues % 2 == 1;
  }
  return false;
}

}  // namespace orv
