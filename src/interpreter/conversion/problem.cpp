#include "interpreter/conversion/problem.hpp"

#include <algorithm>
#include <optional>

#include "exchange_format/encode.hpp"
#include "interpreter/conversion/constraint.hpp"
#include "interpreter/conversion/function.hpp"
#include "model/expression/structural.hpp"
#include "util/memory_capacity.hpp"

namespace orv {

namespace {

constexpr const char* kCreator = "orvalis-1.10.1";  // "orvalis-" and the module version

// A constraint that fixes a sum of one subscripted binary variable to 1.
bool detect_one_hot(const Constraint& c) {
  if (c.sense != ConstraintSense::Equal) return false;
  if (c.left.kind() != ExprKind::ReductionOp || c.left.reduction().kind != ReductionOpKind::Sum) return false;
  if (!expression_eq(c.right, Expression::integer(1)) && !expression_eq(c.right, Expression::floating(1.0))) return false;
  const Expression& operand = c.left.reduction().operand;
  if (operand.kind() != ExprKind::Subscript) return false;
  const SubscriptedVariable* var = &operand.subscript().variable;
  if (var->kind() != SubscriptedVariable::Kind::Variable) return false;
  return var->decision_var().kind == DecisionVarKind::Binary;
}

// The hints of one one-hot constraint: one per registered instance whose variable ids can be
// computed and are distinct and not empty.
void one_hot_hints(Interpreter& interp, const Constraint& c, std::vector<xf::OneHotHint>& out) {
  std::vector<std::pair<ConstraintSubscript, Index>> instances;
  try {
    instances = interp.constraint_namespace.constraint_instances_of(c.name);
  } catch (const NamespaceError&) {
    return;
  }
  Evaluator ev(interp.instance_data);
  FunctionConverter conv(interp, ev);
  const Evaluator::NodeId sum = conv.compile(c.left);
  std::vector<Evaluator::SlotId> forall_slots;
  for (const ConditionalIndex& entry : c.forall) forall_slots.push_back(ev.slot(entry.element.name));
  ev.load_bindings(interp.element_stack);
  const Evaluator::Reduction r = ev.reduction(ev.node(sum));
  const Evaluator::Node operand = ev.node(r.operand);

  std::vector<Index> ids;
  for (const auto& [values, constraint_id] : instances) {
    const std::size_t bound = std::min(values.size(), forall_slots.size());
    for (std::size_t k = 0; k < bound; ++k) ev.bind(forall_slots[k], values[k]);
    ids.clear();
    bool ok = true;
    try {
      const Evaluator::Domain dom = ev.eval_domain(r.domain);
      std::vector<Index> keep;
      for (Index k = 0; k < dom.size(); ++k) {
        ev.bind_domain_value(r.slot, dom, k);
        const bool pass = !r.condition || ev.eval_condition(*r.condition);
        ev.unbind(r.slot);
        if (pass) keep.push_back(k);
      }
      for (Index k : keep) {
        ev.bind_domain_value(r.slot, dom, k);
        ids.push_back(conv.program().variable_node_id(r.operand, operand));
        ev.unbind(r.slot);
      }
    } catch (const EvalError&) {
      ok = false;
    }
    for (Evaluator::SlotId s : forall_slots) ev.unbind(s);
    if (!ok || ids.empty()) continue;
    // Exactly one of the variables is 1 only when no variable is listed twice.
    std::vector<Index> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) continue;
    out.push_back(xf::OneHotHint{constraint_id, ids});
  }
  ev.store_bindings(interp.element_stack);
}

// The instance lists every element of every registered variable: one whose list could never
// fit in memory is refused, naming the count, before its bytes are asked for (the system
// might grant them lazily and end the process while they are written).
void check_instance_fits(const Interpreter& interp, const xf::Instance& instance) {
  const std::uint64_t memory = memory_capacity();
  // Far from the limit (the usual case) by an estimate that costs nothing per element: an
  // element's entry takes at most this many bytes besides its name and subscripts.
  constexpr unsigned kMostFixedBytes = 64;
  unsigned __int128 most = 0;
  for (const xf::DecisionVariableBlock& b : instance.decision_variables)
    most += static_cast<unsigned __int128>(b.end - b.start) * (kMostFixedBytes + b.name.size() + 11 * b.shape.size());
  if (most <= memory) return;
  // Every element takes at least its entry's key and length, its kind and its bound.
  constexpr std::uint64_t kLeastElementBytes = 6;
  const Index count = interp.dvar_namespace.last_id();
  if (count <= memory / kLeastElementBytes && xf::leading_size(instance) <= memory) return;
  raise_too_large("eval_problem: the instance would list " + std::to_string(count) + " decision variables");
}

}  // namespace

xf::Instance problem_to_instance(Interpreter& interpreter, const Problem& problem, xf::ByteBuffer& out,
                                 xf::InstanceStart& start) {
  xf::Instance instance;
  // One buffer of terms for every conversion, one after another.
  std::vector<xf::LinearTerm> terms;
  {
    // The objective is encoded from the converter's terms, without a Function of its own.
    Evaluator ev(interpreter.instance_data);
    FunctionConverter conv(interpreter, ev, &terms);
    const Evaluator::NodeId root = conv.compile(problem.objective);
    ev.load_bindings(interpreter.element_stack);
    xf::Function other;
    const xf::FunctionView objective = conv.convert_view(root, other);
    ev.store_bindings(interpreter.element_stack);
    instance.description = xf::Description{problem.name, std::string(kCreator)};
    instance.decision_variables = interpreter.dvar_namespace.decision_variable_blocks();
    check_instance_fits(interpreter, instance);
    start = xf::begin_instance(instance, &objective, out);
  }
  // Each constraint instance is encoded as soon as it is made: only bytes are kept.
  for (const auto& [name, constraint] : problem.constraints) encode_constraint_instances(interpreter, constraint, out, &terms);
  if (!problem.custom_penalty_terms.empty()) eval_fail("Custom penalty term is not supported yet");

  xf::InstanceHints hints;
  for (const auto& [name, constraint] : problem.constraints)
    if (detect_one_hot(constraint)) one_hot_hints(interpreter, constraint, hints.one_hot);

  instance.decision_variables = interpreter.dvar_namespace.decision_variable_blocks();
  check_instance_fits(interpreter, instance);
  instance.sense = static_cast<std::uint8_t>(static_cast<int>(problem.sense) + 1);
  instance.hints = std::move(hints);
  return instance;
}

}  // namespace orv
