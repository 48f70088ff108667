// The linear template (linear_template.hpp): compiled from the expression and its first
// instance, then used for every other instance or step.
#include "interpreter/conversion/linear_template.hpp"

#include <bit>
#include <cmath>
#include <unordered_map>

#include "exchange_format/convert/tables.hpp"
#include "interpreter/conversion/product_of_one.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;
// Every recursive walk below stops past this depth and refuses the template, so expressions nested
// deeper than this always take the general way.
constexpr int kMostDepth = TemplateAxes::kMostDepth;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Compiling.

bool LinearTemplate::constant(NodeId id, int depth) const {
  // Too deep counts as not constant, which makes the caller refuse the template.
  if (depth > kMostDepth) return false;
  const Evaluator::Node& n = ev_.node(id);
  // A reduction binds elements of its own, and any decision variable makes the value non-constant,
  // so either one ends the search at once.
  if (n.op == Op::Reduction || n.op == Op::DecisionVar || n.op == Op::SubscriptDecisionVar ||
      n.op == Op::LengthDecisionVar)
    return false;
  // A node is constant only when every child is constant at the next depth.
  for (std::uint32_t j = 0; j < n.count; ++j)
    if (!constant(ev_.child_id(n.first + j), depth + 1)) return false;
  return true;
}

// A constant leaf that is the value of an axis is read from the values; any other but a
// number is evaluated against the slots.
void LinearTemplate::leaf(const TemplateAxes& axes, NodeId node, std::uint32_t& axis) {
  const Evaluator::Node& n = ev_.node(node);
  // A numeric literal keeps axis at kNoSlot-free kNoAxis and leaves bindings_ alone; its value is
  // read from the evaluator node wherever it is used.
  if (n.op == Op::Constant) return;
  if (n.op == Op::Element) {
    const std::size_t k = axes.axis_of(n.slot);
    // axis_of gives count() or more for a slot that is no axis, so only a real axis index is kept.
    if (k < axes.count()) {
      axis = static_cast<std::uint32_t>(k);
      return;
    }
  }
  // Any other constant leaf, such as an element of a slot that is no axis, must be evaluated
  // against the bound slots at every instance. That turns add_steps off and makes view replay the
  // whole tree.
  bindings_ = true;
}

// Nodes are pushed in post-order, so on success the subtree's root is the last node. On failure,
// partial pushes remain; the caller in node() truncates them.
bool LinearTemplate::constant_tree(const TemplateAxes& axes, NodeId id, int depth) {
  if (depth > kMostDepth) return false;
  const Evaluator::Node& n = ev_.node(id);
  Node node;
  node.node = id;
  node.shape = program_.shape(id);
  // A constant-shaped node becomes one leaf, provided the evaluator can compute it without
  // reductions or variables.
  if (node.shape == Shape::Constant) {
    if (!constant(id, depth)) return false;
    node.kind = Node::Kind::Constant;
    leaf(axes, node.node, node.axis);
    nodes_.push_back(node);
    return true;
  }
  // Only sums and products are rebuilt here; any other non-constant-shaped node refuses.
  if (n.op != Op::Add && n.op != Op::Mul) return false;
  node.kind = n.op == Op::Add ? Node::Kind::ConstantSum : Node::Kind::ConstantProduct;
  // The child indices are gathered first, because the recursive calls append their own children to
  // children_. This node's block must stay contiguous.
  std::vector<std::uint32_t> mine;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    if (!constant_tree(axes, ev_.child_id(n.first + j), depth + 1)) return false;
    // Each child subtree ends with its root, so the last pushed node is the child.
    mine.push_back(static_cast<std::uint32_t>(nodes_.size() - 1));
  }
  node.first = static_cast<std::uint32_t>(children_.size());
  node.count = static_cast<std::uint32_t>(mine.size());
  children_.insert(children_.end(), mine.begin(), mine.end());
  nodes_.push_back(node);
  return true;
}

bool LinearTemplate::node(const TemplateAxes& axes, NodeId id, int depth) {
  if (depth > kMostDepth) return false;
  const Evaluator::Node n = ev_.node(id);
  Node node;
  node.shape = program_.shape(id);
  node.node = id;
  if (n.op == Op::DecisionVar || n.op == Op::SubscriptDecisionVar) {
    const ConversionProgram::Variable& info = program_.variable(program_.variable_of(id));
    // The variable needs an id block and must be binary or have fixed bounds. Non-binary
    // occurrences record those bounds at every instance, through recorded_.
    if (info.range == nullptr || !(info.binary || info.fixed_bounds)) return false;
    const std::uint32_t count = n.op == Op::DecisionVar ? 0 : n.count;
    // Every dimension of the block needs exactly one subscript, and at most 8 subscripts are
    // allowed; a bare variable has none.
    if (count != info.range->shape.size() || count > 8) return false;
    Occurrence occ;
    occ.var = program_.variable_of(id);
    occ.first = static_cast<std::uint32_t>(subscripts_.size());
    occ.count = count;
    for (std::uint32_t j = 0; j < count; ++j) {
      // affine fills a coefficient per axis in a[0, axes_) and the constant term at a[axes_]. A
      // subscript that is not affine in the axis values refuses the template.
      std::int64_t a[TemplateAxes::kMost + 1];
      double m = 0.0;
      if (!axes.affine(ev_, ev_.child_id(n.first + j), depth + 1, a, m)) return false;
      Affine affine;
      affine.constant = a[axes_];
      for (std::size_t k = 0; k < axes_; ++k) affine.coef[k] = a[k];
      subscripts_.push_back(affine);
    }
    node.kind = Node::Kind::Variable;
    // Occurrences are numbered in the order the walk meets them; ids_ and recorded_ use the same
    // numbering.
    node.occurrence = static_cast<std::uint32_t>(occurrences_.size());
    occurrences_.push_back(occ);
    nodes_.push_back(node);
    return true;
  }
  if (n.op != Op::Add && n.op != Op::Mul) return false;
  // A product of two variables is not linear, so it takes the general way.
  if (node.shape == Shape::ProductOfTwoVariables) return false;
  node.kind = n.op == Op::Add ? Node::Kind::Add : Node::Kind::Mul;
  // Children are placed after the whole subtree is built: gather them first.
  std::vector<std::uint32_t> mine;
  // This counts the children that contain variables; it decides below whether the node is linear.
  int linear = 0;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev_.child_id(n.first + j);
    if (program_.shape(c) == Shape::Constant) {
      // In a product only numbers: the coefficients stay the same in every instance.
      if (n.op == Op::Mul && ev_.node(c).op != Op::Constant) return false;
      // A computed constant term can change between instances, so replay_ makes the constant be
      // recomputed instead of copied from the first instance.
      if (ev_.node(c).op != Op::Constant) {
        if (!constant(c, depth + 1)) return false;
        replay_ = true;
      }
      Node k;
      k.kind = Node::Kind::Constant;
      k.shape = Shape::Constant;
      k.node = c;
      leaf(axes, k.node, k.axis);
      mine.push_back(static_cast<std::uint32_t>(nodes_.size()));
      nodes_.push_back(k);
      continue;
    }
    // A sum or product without variables adds a constant to a sum.
    const std::size_t before_nodes = nodes_.size(), before_children = children_.size();
    // Only a sum can absorb a constant tree; in a product, a factor that is not a literal was
    // already refused.
    if (n.op == Op::Add && constant_tree(axes, c, depth + 1)) {
      replay_ = true;
      mine.push_back(static_cast<std::uint32_t>(nodes_.size() - 1));
      continue;
    }
    nodes_.resize(before_nodes);
    children_.resize(before_children);
    // The local variable `node` hides the member function, hence `this->`.
    if (!this->node(axes, c, depth + 1)) return false;
    mine.push_back(static_cast<std::uint32_t>(nodes_.size() - 1));  // a subtree ends with its root
    ++linear;
  }
  // A sum needs at least one linear term, and a product exactly one linear factor. For example,
  // 3*x*2 has linear = 1 and is accepted, while x*y has 2 and is refused.
  if (n.op == Op::Add ? linear == 0 : linear != 1) return false;
  node.first = static_cast<std::uint32_t>(children_.size());
  node.count = static_cast<std::uint32_t>(mine.size());
  children_.insert(children_.end(), mine.begin(), mine.end());
  nodes_.push_back(node);
  return true;
}

bool LinearTemplate::place(const TemplateAxes& axes) {
  // The ids move by the same strides for every occurrence of one variable.
  // (Keyed by block: two variable records of one name share it.)
  std::unordered_map<const IdRange*, std::vector<__int128>> moves;
  for (const Occurrence& occ : occurrences_) {
    const IdRange& range = *program_.variable(occ.var).range;
    std::vector<__int128> move(axes_, 0);
    __int128 stride = 1;
    // Row-major strides, last subscript first. For x[i][i+1] with shape {3,4} and the single axis
    // i: p=1 adds 1*1, the stride becomes 4, and p=0 adds 4*1, so move = 5.
    for (std::uint32_t p = occ.count; p-- > 0;) {
      for (std::size_t k = 0; k < axes_; ++k) move[k] += stride * subscripts_[occ.first + p].coef[k];
      stride *= static_cast<__int128>(range.shape[p]);
      // The stride is capped at 2^64 so the exact 128-bit moves cannot overflow while they are
      // compared.
      if (stride > (static_cast<__int128>(1) << 64)) return false;
    }
    // Occurrences of one block must move by identical strides. Only then do their ids keep the
    // same order in every instance, so the first instance's term order and merges hold. Different
    // moves refuse the template.
    auto [it, fresh] = moves.emplace(&range, move);
    if (!fresh && it->second != move) return false;
  }

  // Ids modulo 2^64, and whether every subscript stays in range over the whole box of values.
  checked_ = false;
  for (Occurrence& occ : occurrences_) {
    const IdRange& range = *program_.variable(occ.var).range;
    Index stride = 1;
    occ.base = range.start;
    for (std::uint32_t p = occ.count; p-- > 0;) {
      const Affine& a = subscripts_[occ.first + p];
      // The base is the id at all values zero. Continuing the x[i][i+1] example, it is start + 4*0
      // + 1*1 = start + 1.
      occ.base += stride * static_cast<Index>(a.constant);
      for (std::size_t k = 0; k < axes_; ++k) occ.move[k] += stride * static_cast<Index>(a.coef[k]);
      // One subscript that may fall outside its dimension turns on the exact, checked id
      // computation for every instance.
      if (!axes.stays_within(a.constant, a.coef, range.shape[p])) checked_ = true;
      stride *= range.shape[p];
    }
  }
  return true;
}

std::unique_ptr<LinearTemplate> LinearTemplate::compile(ConversionProgram& program, NodeId root,
                                                        const TemplateAxes& axes, std::span<const double> values,
                                                        const xf::FunctionView& first) {
  // Only a linear first instance can serve as the pattern, and only over axes that TemplateAxes
  // accepts.
  if (first.form != xf::Function::Form::Linear || !axes.usable()) return nullptr;
  std::unique_ptr<LinearTemplate> t(new LinearTemplate(program, axes.count()));
  // A node's children come before it; the root is last.
  if (!t->node(axes, root, 0)) return nullptr;
  // The root is the last node pushed, since every subtree ends with its root.
  t->root_ = static_cast<std::uint32_t>(t->nodes_.size() - 1);
  if (!t->place(axes)) return nullptr;

  // The terms of the first instance, each traced to an occurrence with its id.
  t->ids_.resize(t->occurrences_.size());
  // The ids at the first instance's values; a subscript out of range there refuses the template.
  if (!t->ids(values)) return nullptr;
  std::unordered_map<Index, std::uint32_t> by_id;
  // emplace keeps the first occurrence when two occurrences share an id, matching a merged term.
  for (std::uint32_t r = 0; r < t->ids_.size(); ++r) by_id.emplace(t->ids_[r], r);
  for (const xf::LinearTerm& term : first.terms) {
    auto it = by_id.find(term.id);
    // Every term of the first instance must trace to an occurrence, or the template could differ
    // and is refused.
    if (it == by_id.end()) return nullptr;
    // out_ keeps the first instance's term order and coefficients; later instances only substitute
    // the ids.
    t->out_.emplace_back(it->second, term.coefficient);
  }
  t->terms_.resize(t->out_.size());
  t->constant_ = first.constant;
  for (std::uint32_t r = 0; r < t->occurrences_.size(); ++r) {
    const ConversionProgram::Variable& info = program.variable(t->occurrences_[r].var);
    // node() accepted a non-binary variable only with fixed bounds, so dereferencing them here is
    // valid.
    if (!info.binary) t->recorded_.push_back(Recorded{r, info.range, *info.fixed_bounds});
  }
  // The replayed constant must give the first instance's exactly.
  if (t->replay_) {
    // The constant is checked bit for bit, so a zero of the other sign, or any rounding
    // difference, refuses the template.
    const auto [linear, c] = t->replay(t->root_);
    if (!linear || std::bit_cast<std::uint64_t>(c) != std::bit_cast<std::uint64_t>(first.constant)) return nullptr;
    // Without bindings, the replay is flattened once into steps over registers. Running them
    // through view must give the same constant bits.
    if (!t->bindings_) {
      const Sym result = t->emit(t->root_);
      t->result_ = result.reg;
      xf::FunctionView check;
      if (!result.linear || !t->view(values, check) ||
          std::bit_cast<std::uint64_t>(check.constant) != std::bit_cast<std::uint64_t>(first.constant))
        return nullptr;
    }
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// The constant, replayed as the general way makes it.

inline double LinearTemplate::leaf_value(NodeId node, std::uint32_t axis) {
  // An axis leaf reads the instance's value; any other constant leaf is evaluated against the
  // current slots.
  return axis != kNoAxis ? values_[axis] : ev_.eval_quick(node);
}

void LinearTemplate::record(const Node& variable) {
  const Occurrence& occ = occurrences_[variable.occurrence];
  const ConversionProgram::Variable& info = program_.variable(occ.var);
  // Binary variables record no bound; others record the fixed bound at this instance's id.
  if (!info.binary) DecisionVarNamespace::record_bound(*info.range, ids_[variable.occurrence], *info.fixed_bounds);
}

template <class Meet>
inline double LinearTemplate::product_constant(std::uint32_t at, Meet&& meet) {
  const Node& product = nodes_[at];
  // ProductOfOne folds the numbers and the variable as the general way does, and only the folded
  // constant is kept.
  ProductOfOne made;  // its constant only: the term is the first instance's
  for (std::uint32_t m = 0; m < product.count; ++m) {
    const Node& f = nodes_[children_[product.first + m]];
    if (f.kind == Node::Kind::Variable) {
      meet(f);
      made.variable(0);
    } else {
      // Factors other than the variable are literals, as node() requires for products, so their
      // values are read directly.
      made.number(ev_.node(f.node).value);
    }
  }
  return made.constant;
}

std::pair<bool, double> LinearTemplate::replay(std::uint32_t at) {
  const Node& node = nodes_[at];
  using Kind = Node::Kind;
  auto meet = [&](const Node& variable) { record(variable); };
  switch (node.kind) {
    // A lone variable adds no constant but makes its parent linear.
    case Kind::Variable: record(node); return {true, 0.0};
    case Kind::Constant: return {false, leaf_value(node.node, node.axis)};
    case Kind::ConstantSum:
    case Kind::ConstantProduct: {
      const bool sum = node.kind == Kind::ConstantSum;
      double acc = sum ? 0.0 : 1.0;
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const double v = replay(children_[node.first + j]).second;
        acc = sum ? xf::add_ordered(acc, v) : xf::mul_ordered(acc, v);
      }
      return {false, acc};
    }
    case Kind::Add: {
      bool linear = false;
      double constant = 0.0;
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const std::uint32_t c = children_[node.first + j];
        const Node& child = nodes_[c];
        if (child.kind == Kind::Constant) {
          constant = xf::add_ordered(constant, leaf_value(child.node, child.axis));
        } else if (child.kind == Kind::Variable) {
          record(child);
          linear = true;
          // Meeting a variable adds its zero constant before the running one; operand order is
          // kept to reproduce the general way's result.
          constant = xf::add_ordered(0.0, constant);
        } else if (child.shape == Shape::ProductOfOneVariable) {
          // The product's own constant comes first, then the running constant.
          constant = xf::add_ordered(product_constant(c, meet), constant);
          linear = true;
        } else {
          const auto [l, v] = replay(c);
          if (!l) {
            constant = xf::add_ordered(constant, v);
          } else if (!linear) {
            linear = true;
            constant = xf::add_ordered(v, constant);
          } else {
            constant = xf::add_ordered(constant, v);
          }
        }
      }
      return {linear, constant};
    }
    case Kind::Mul: {
      bool linear = false;
      double constant = 1.0;
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const std::uint32_t c = children_[node.first + j];
        const Node& child = nodes_[c];
        if (child.kind == Kind::Constant) {
          const double f = ev_.node(child.node).value;
          if (!linear) {
            constant = xf::mul_ordered(constant, f);
          } else {
            // A zero literal after the linear factor gives exactly +0.0 without multiplying. For
            // example, 0 times -3 yields +0.0 here, not the product's sign.
            constant = f == 0.0 ? 0.0 : xf::mul_ordered(f, constant);
          }
          continue;
        }
        const double v = replay(c).second;
        const double k = constant;
        linear = true;
        // Before the linear factor only literals were folded, so k scales the linear child's
        // constant; when k is zero, the result is +0.0.
        constant = k == 0.0 ? 0.0 : xf::mul_ordered(k, v);
      }
      return {linear, constant};
    }
  }
  // Every kind returns inside the switch.
  return {false, 0.0};
}

LinearTemplate::Sym LinearTemplate::fixed_sym(double v, bool linear) {
  Sym s;
  s.linear = linear;
  // Each Sym gets its own register; a fixed one is filled now and never written by a step.
  s.reg = static_cast<std::uint32_t>(registers_.size());
  s.value = v;
  registers_.push_back(v);
  return s;
}

LinearTemplate::Sym LinearTemplate::op_sym(Step::Op op, const Sym& a, const Sym& b) {
  // Two fixed operands are folded at compile time, so no step is emitted.
  if (a.fixed && b.fixed)
    return fixed_sym(op == Step::Op::Add ? xf::add_ordered(a.value, b.value) : xf::mul_ordered(a.value, b.value));
  Sym s;
  s.fixed = false;
  s.reg = static_cast<std::uint32_t>(registers_.size());
  // This register is filled when its step runs in replayed_constant.
  registers_.push_back(0.0);
  steps_.push_back(Step{op, s.reg, a.reg, b.reg});
  return s;
}

LinearTemplate::Sym LinearTemplate::emit(std::uint32_t at) {
  const Node node = nodes_[at];
  using Kind = Node::Kind;
  auto leaf_sym = [&](const Node& n) {
    // emit runs only when bindings_ is false, so a leaf without an axis is a literal whose value
    // is fixed now.
    if (n.axis == kNoAxis) return fixed_sym(ev_.node(n.node).value);
    Sym s;
    s.fixed = false;
    s.reg = static_cast<std::uint32_t>(registers_.size());
    registers_.push_back(0.0);
    // An axis leaf becomes a step that copies values_[axis] into the register at each instance.
    steps_.push_back(Step{Step::Op::Axis, s.reg, n.axis, 0});
    return s;
  };
  switch (node.kind) {
    // A variable's constant is a fixed zero marked linear, as in replay.
    case Kind::Variable: return fixed_sym(0.0, true);
    case Kind::Constant: return leaf_sym(node);
    case Kind::ConstantSum:
    case Kind::ConstantProduct: {
      const bool sum = node.kind == Kind::ConstantSum;
      Sym acc = fixed_sym(sum ? 0.0 : 1.0);
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const Sym v = emit(children_[node.first + j]);
        acc = op_sym(sum ? Step::Op::Add : Step::Op::Mul, acc, v);
      }
      // A tree without variables is never linear, whatever the accumulator's last value.
      acc.linear = false;
      return acc;
    }
    case Kind::Add: {
      bool linear = false;
      Sym constant = fixed_sym(0.0);
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const std::uint32_t c = children_[node.first + j];
        const Node child = nodes_[c];
        if (child.kind == Kind::Constant) {
          constant = op_sym(Step::Op::Add, constant, leaf_sym(child));
        } else if (child.kind == Kind::Variable) {
          linear = true;
          constant = op_sym(Step::Op::Add, fixed_sym(0.0), constant);
        } else if (child.shape == Shape::ProductOfOneVariable) {
          // Only literals enter this constant, so it is computed once. Bounds are recorded
          // elsewhere through recorded_, so the variable callback does nothing.
          const double own = product_constant(c, [](const Node&) {});
          constant = op_sym(Step::Op::Add, fixed_sym(own), constant);
          linear = true;
        } else {
          const Sym v = emit(c);
          if (!v.linear) {
            constant = op_sym(Step::Op::Add, constant, v);
          } else if (!linear) {
            linear = true;
            constant = op_sym(Step::Op::Add, v, constant);
          } else {
            constant = op_sym(Step::Op::Add, constant, v);
          }
        }
      }
      constant.linear = linear;
      return constant;
    }
    case Kind::Mul: {
      bool linear = false;
      Sym constant = fixed_sym(1.0);
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const std::uint32_t c = children_[node.first + j];
        const Node child = nodes_[c];
        if (child.kind == Kind::Constant) {
          const double f = ev_.node(child.node).value;
          if (!linear) {
            constant = op_sym(Step::Op::Mul, constant, fixed_sym(f));
          } else {
            constant = f == 0.0 ? fixed_sym(0.0) : op_sym(Step::Op::Mul, fixed_sym(f), constant);
          }
          continue;
        }
        const Sym v = emit(c);
        // Before the linear factor only numbers: the running constant is fixed.
        const double k = constant.value;
        linear = true;
        // k is fixed here, and a zero k gives a fixed +0.0 step-free register, as replay gives
        // +0.0.
        constant = k == 0.0 ? fixed_sym(0.0) : op_sym(Step::Op::Mul, fixed_sym(k), v);
      }
      constant.linear = linear;
      return constant;
    }
  }
  return fixed_sym(0.0);
}

double LinearTemplate::replayed_constant() {
  // Without replay, every instance shares the first instance's constant.
  if (!replay_) return constant_;
  double* r = registers_.data();
  // Steps run in emission order, so each step's operand registers are already filled.
  for (const Step& step : steps_) {
    switch (step.op) {
      case Step::Op::Axis: r[step.dst] = values_[step.a]; break;
      case Step::Op::Add: r[step.dst] = xf::add_ordered(r[step.a], r[step.b]); break;
      case Step::Op::Mul: r[step.dst] = xf::mul_ordered(r[step.a], r[step.b]); break;
    }
  }
  return r[result_];
}

// ---------------------------------------------------------------------------------------------
// Using.

bool LinearTemplate::ids(std::span<const double> values) {
  // The pointer is kept for leaf_value and replayed_constant; it is only valid while the caller's
  // span lives.
  values_ = values.data();
  Index* ids = ids_.data();
  const Occurrence* occ = occurrences_.data();
  const std::size_t count = occurrences_.size();
  if (!checked_) {
    // Every subscript in range: the ids by their strides alone, the usual one or two axes
    // without a loop over them.
    if (axes_ == 1) {
      // Values are cast through int64 and then to Index, so a negative value wraps modulo 2^64 as
      // the moves do.
      const auto v0 = static_cast<Index>(static_cast<std::int64_t>(values[0]));
      for (std::size_t r = 0; r < count; ++r) ids[r] = occ[r].base + occ[r].move[0] * v0;
    } else if (axes_ == 2) {
      const auto v0 = static_cast<Index>(static_cast<std::int64_t>(values[0]));
      const auto v1 = static_cast<Index>(static_cast<std::int64_t>(values[1]));
      for (std::size_t r = 0; r < count; ++r) ids[r] = occ[r].base + occ[r].move[0] * v0 + occ[r].move[1] * v1;
    } else {
      for (std::size_t r = 0; r < count; ++r) {
        Index id = occ[r].base;
        for (std::size_t k = 0; k < axes_; ++k)
          id += occ[r].move[k] * static_cast<Index>(static_cast<std::int64_t>(values[k]));
        ids[r] = id;
      }
    }
    return true;
  }
  // In the checked path, each subscript is computed exactly and tested against its dimension
  // before it is used.
  std::int64_t v[TemplateAxes::kMost];
  for (std::size_t k = 0; k < axes_; ++k) v[k] = static_cast<std::int64_t>(values[k]);
  for (std::size_t r = 0; r < count; ++r) {
    const IdRange& range = *program_.variable(occ[r].var).range;
    Index offset = 0;
    for (std::uint32_t p = 0; p < occ[r].count; ++p) {
      const Affine& a = subscripts_[occ[r].first + p];
      std::int64_t s = a.constant;
      for (std::size_t k = 0; k < axes_; ++k) s += a.coef[k] * v[k];
      // Negative or past the end: the general way reports it.
      if (s < 0 || static_cast<Index>(s) >= range.shape[p]) return false;
      // Row-major offset. For example, shape {3,4} and subscripts (2,1) give 2*4 + 1 = 9.
      offset = offset * range.shape[p] + static_cast<Index>(s);
    }
    ids[r] = range.start + offset;
  }
  return true;
}

Index LinearTemplate::add_steps(xf::LinearSum& sum, Index first, Index from, Index to) {
  // Steps can only be added for a single axis, with ids that need no checks and a constant that
  // reads no slots. Otherwise nothing is done, and the general way starts at `from`.
  if (checked_ || bindings_ || axes_ != 1 || from >= to) return from;
  // Each id moves by its stride from one step to the next (modulo 2^64, as the strides make
  // them); the bounds are recorded as view records them.
  std::vector<xf::LinearTerm>& terms = sum.buffer();
  const std::size_t count = occurrences_.size();
  Index* ids = ids_.data();
  // The ids at the first step, first + from; later ones advance by the moves.
  for (std::size_t r = 0; r < count; ++r) ids[r] = occurrences_[r].base + occurrences_[r].move[0] * (first + from);
  double value = 0.0;
  // values_ points at the local step value while the loop runs, and is cleared at the end so it
  // never dangles.
  values_ = &value;
  for (Index k = from; k < to; ++k) {
    value = static_cast<double>(first + k);
    const double constant = replayed_constant();
    // Bounds are recorded before the step's terms join the sum, in the same order view uses.
    for (const Recorded& b : recorded_) DecisionVarNamespace::record_bound(*b.range, ids[b.occurrence], b.bound);
    for (const auto& [occurrence, coefficient] : out_) terms.push_back(xf::LinearTerm{ids[occurrence], coefficient});
    sum.add_linear(constant);
    // Each id moves by its one-axis stride to the next step.
    for (std::size_t r = 0; r < count; ++r) ids[r] += occurrences_[r].move[0];
  }
  values_ = nullptr;
  return to;
}

bool LinearTemplate::view(std::span<const double> values, xf::FunctionView& out) {
  if (!ids(values)) return false;
  double constant;
  // With bindings, the whole tree is replayed, recording bounds as it meets variables. Otherwise
  // the fixed steps run, and recorded_ records the bounds.
  if (replay_ && bindings_) {
    constant = replay(root_).second;  // recording the bounds as the general way meets them
  } else {
    constant = replayed_constant();
    for (const Recorded& b : recorded_) DecisionVarNamespace::record_bound(*b.range, ids_[b.occurrence], b.bound);
  }
  // terms_ was sized to out_ at compile and is rewritten in place; out.terms points into it, so
  // the view lasts only until the next call.
  xf::LinearTerm* terms = terms_.data();
  const Index* ids = ids_.data();
  const std::pair<std::uint32_t, double>* made = out_.data();
  const std::size_t made_count = out_.size();
  for (std::size_t k = 0; k < made_count; ++k) terms[k] = xf::LinearTerm{ids[made[k].first], made[k].second};
  out.form = xf::Function::Form::Linear;
  out.constant = constant;
  out.terms = terms_;
  out.function = nullptr;
  return true;
}

}  // namespace orv
