// Linear templates: a function compiled once for all the values its elements take over a box
// of integers (a constraint's instances over a grid, the steps of a sum over a range).
//
// The general way's choices (term order, merging of equal ids, near-zero removal, the sign of
// zeros) depend only on the fixed coefficients and on how the ids compare. Ids of different
// variables lie in disjoint blocks; ids of one variable compare the same way in every
// instance when they move by the same strides. So the first instance, converted the general
// way, gives the terms of all of them; the constant, which may depend on the values, is
// replayed step by step as the general way adds and scales it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "exchange_format/convert/function.hpp"
#include "interpreter/conversion/function.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;

// Subscripts are computed in integers: every value met while the evaluator computes them in
// doubles stays below this, where doubles are exact.
constexpr double kExact = 4503599627370496.0;  // 2^52
constexpr int kMostDepth = 48;

}  // namespace

bool FunctionConverter::template_affine(TemplateBuild& b, NodeId id, int depth, std::int64_t* out,
                                        double& magnitude) {
  if (depth > kMostDepth) return false;
  const Evaluator::Node& n = ev_.node(id);
  const std::size_t axes = b.t.axes;
  for (std::size_t k = 0; k <= axes; ++k) out[k] = 0;  // out[axes] is the constant
  switch (n.op) {
    case Op::Constant: {
      const double v = n.value;
      if (!(std::fabs(v) <= 2147483648.0) || std::trunc(v) != v) return false;
      out[axes] = static_cast<std::int64_t>(v);
      magnitude = std::fabs(v);
      return true;
    }
    case Op::Element: {
      for (std::size_t k = 0; k < axes; ++k) {
        if (b.slots[k] != n.slot) continue;
        out[k] = 1;
        magnitude = std::max({std::fabs(b.lo[k]), std::fabs(b.hi[k]), 1.0});
        return true;
      }
      // An element bound outside the template keeps its value while the template is used.
      const double* x = ev_.bound_scalar(n.slot);
      if (x == nullptr || !(std::fabs(*x) <= 2147483648.0) || std::trunc(*x) != *x) return false;
      out[axes] = static_cast<std::int64_t>(*x);
      magnitude = std::fabs(*x);
      return true;
    }
    case Op::Add:
    case Op::Mul: {
      const bool add = n.op == Op::Add;
      magnitude = add ? 0.0 : 1.0;
      bool moving = false;  // a product: its one factor that is not a constant
      if (!add) out[axes] = 1;
      for (std::uint32_t j = 0; j < n.count; ++j) {
        std::int64_t child[kTemplateAxes + 1];
        double m = 0.0;
        if (!template_affine(b, ev_.child_id(n.first + j), depth + 1, child, m)) return false;
        magnitude = add ? magnitude + m : magnitude * m;
        if (!(magnitude < kExact)) return false;
        if (add) {
          for (std::size_t k = 0; k <= axes; ++k) out[k] += child[k];
          continue;
        }
        bool child_moves = false;
        for (std::size_t k = 0; k < axes; ++k) child_moves = child_moves || child[k] != 0;
        if (child_moves && moving) return false;
        if (child_moves) {
          const std::int64_t c = out[axes];
          for (std::size_t k = 0; k <= axes; ++k) out[k] = child[k] * c;
          moving = true;
        } else {
          for (std::size_t k = 0; k <= axes; ++k) out[k] *= child[axes];
        }
      }
      return true;
    }
    default: return false;
  }
}

// A constant that may depend on the values: anything the evaluator computes without binding
// elements of its own (a reduction would change the bindings the variables read).
bool FunctionConverter::template_constant(TemplateBuild& b, NodeId id, int depth) {
  if (depth > kMostDepth) return false;
  const Evaluator::Node& n = ev_.node(id);
  if (n.op == Op::Reduction || n.op == Op::DecisionVar || n.op == Op::SubscriptDecisionVar ||
      n.op == Op::LengthDecisionVar)
    return false;
  for (std::uint32_t j = 0; j < n.count; ++j)
    if (!template_constant(b, ev_.child_id(n.first + j), depth + 1)) return false;
  return true;
}

// A constant leaf that is the value of an axis is read from the values; any other but a
// number is evaluated against the slots.
void FunctionConverter::template_leaf(TemplateBuild& b, NodeId node, std::uint32_t& axis) {
  const Evaluator::Node& n = ev_.node(node);
  if (n.op == Op::Constant) return;
  if (n.op == Op::Element)
    for (std::size_t k = 0; k < b.t.axes; ++k)
      if (b.slots[k] == n.slot) {
        axis = static_cast<std::uint32_t>(k);
        return;
      }
  b.t.bindings = true;
}

inline double FunctionConverter::template_leaf_value(const Template& t, NodeId node, std::uint32_t axis) {
  return axis != 0xffffffffu ? t.values[axis] : ev_.eval_quick(node);
}

// A sum or product without variables, converted as constants are added and multiplied, or a
// constant the evaluator computes.
bool FunctionConverter::template_constant_tree(TemplateBuild& b, NodeId id, int depth) {
  if (depth > kMostDepth) return false;
  Template& t = b.t;
  const Evaluator::Node& n = ev_.node(id);
  Template::Node node;
  node.node = id;
  node.shape = shape_[id];
  if (shape_[id] == Shape::Constant) {
    if (!template_constant(b, id, depth)) return false;
    node.kind = Template::Node::Kind::Constant;
    template_leaf(b, node.node, node.axis);
    t.nodes.push_back(node);
    return true;
  }
  if (n.op != Op::Add && n.op != Op::Mul) return false;
  node.kind = n.op == Op::Add ? Template::Node::Kind::ConstantSum : Template::Node::Kind::ConstantProduct;
  std::vector<std::uint32_t> mine;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    if (!template_constant_tree(b, ev_.child_id(n.first + j), depth + 1)) return false;
    mine.push_back(static_cast<std::uint32_t>(t.nodes.size() - 1));
  }
  node.first = static_cast<std::uint32_t>(t.children.size());
  node.count = static_cast<std::uint32_t>(mine.size());
  t.children.insert(t.children.end(), mine.begin(), mine.end());
  t.nodes.push_back(node);
  return true;
}

// A linear node: a variable, a sum with at least one linear term, or a product of one linear
// factor and numbers.
bool FunctionConverter::template_node(TemplateBuild& b, NodeId id, int depth) {
  if (depth > kMostDepth) return false;
  Template& t = b.t;
  const Evaluator::Node n = ev_.node(id);
  Template::Node node;
  node.shape = shape_[id];
  node.node = id;
  if (n.op == Op::DecisionVar || n.op == Op::SubscriptDecisionVar) {
    const VarInfo& info = vars_[node_var_[id]];
    if (info.range == nullptr || !(info.binary || info.fixed_bounds)) return false;
    const std::uint32_t count = n.op == Op::DecisionVar ? 0 : n.count;
    if (count != info.range->shape.size() || count > 8) return false;
    Template::Occurrence occ;
    occ.var = node_var_[id];
    occ.first = static_cast<std::uint32_t>(t.subscripts.size());
    occ.count = count;
    for (std::uint32_t j = 0; j < count; ++j) {
      std::int64_t a[kTemplateAxes + 1];
      double m = 0.0;
      if (!template_affine(b, ev_.child_id(n.first + j), depth + 1, a, m)) return false;
      Template::Affine affine;
      affine.constant = a[t.axes];
      for (std::size_t k = 0; k < t.axes; ++k) affine.coef[k] = a[k];
      t.subscripts.push_back(affine);
    }
    node.kind = Template::Node::Kind::Variable;
    node.occurrence = static_cast<std::uint32_t>(t.occurrences.size());
    t.occurrences.push_back(occ);
    t.nodes.push_back(node);
    return true;
  }
  if (n.op != Op::Add && n.op != Op::Mul) return false;
  if (node.shape == Shape::TwoVariables) return false;
  node.kind = n.op == Op::Add ? Template::Node::Kind::Add : Template::Node::Kind::Mul;
  // Children are placed after the whole subtree is built: gather them first.
  std::vector<std::uint32_t> mine;
  int linear = 0;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev_.child_id(n.first + j);
    if (shape_[c] == Shape::Constant) {
      // In a product only numbers: the coefficients stay the same in every instance.
      if (n.op == Op::Mul && ev_.node(c).op != Op::Constant) return false;
      if (ev_.node(c).op != Op::Constant) {
        if (!template_constant(b, c, depth + 1)) return false;
        t.replay = true;
      }
      Template::Node k;
      k.kind = Template::Node::Kind::Constant;
      k.shape = Shape::Constant;
      k.node = c;
      template_leaf(b, k.node, k.axis);
      mine.push_back(static_cast<std::uint32_t>(t.nodes.size()));
      t.nodes.push_back(k);
      continue;
    }
    // A sum or product without variables adds a constant to a sum.
    const std::size_t before_nodes = t.nodes.size(), before_children = t.children.size();
    if (n.op == Op::Add && template_constant_tree(b, c, depth + 1)) {
      t.replay = true;
      mine.push_back(static_cast<std::uint32_t>(t.nodes.size() - 1));
      continue;
    }
    t.nodes.resize(before_nodes);
    t.children.resize(before_children);
    if (!template_node(b, c, depth + 1)) return false;
    mine.push_back(static_cast<std::uint32_t>(t.nodes.size() - 1));  // a subtree ends with its root
    ++linear;
  }
  if (n.op == Op::Add ? linear == 0 : linear != 1) return false;
  node.first = static_cast<std::uint32_t>(t.children.size());
  node.count = static_cast<std::uint32_t>(mine.size());
  t.children.insert(t.children.end(), mine.begin(), mine.end());
  t.nodes.push_back(node);
  return true;
}

std::unique_ptr<FunctionConverter::Template> FunctionConverter::compile_template(
    NodeId root, std::span<const Evaluator::SlotId> slots, std::span<const double> lo, std::span<const double> hi,
    std::span<const double> values, const xf::FunctionView& first) {
  if (first.form != xf::Function::Form::Linear || slots.size() > kTemplateAxes || slots.empty()) return nullptr;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    for (double v : {lo[k], hi[k]})
      if (!(std::fabs(v) <= kMostAxisValue) || std::trunc(v) != v) return nullptr;
    for (std::size_t m = 0; m < k; ++m)
      if (slots[m] == slots[k]) return nullptr;
  }
  auto t = std::make_unique<Template>();
  t->axes = slots.size();
  TemplateBuild b{*t, slots, lo, hi};
  // A node's children come before it; the root is last.
  if (!template_node(b, root, 0)) return nullptr;
  t->root = static_cast<std::uint32_t>(t->nodes.size() - 1);

  // The ids move by the same strides for every occurrence of one variable.
  const std::size_t axes = t->axes;
  // (Keyed by block: two variable records of one name share it.)
  std::unordered_map<const IdRange*, std::vector<__int128>> moves;
  for (const Template::Occurrence& occ : t->occurrences) {
    const IdRange& range = *vars_[occ.var].range;
    std::vector<__int128> move(axes, 0);
    __int128 stride = 1;
    for (std::uint32_t p = occ.count; p-- > 0;) {
      for (std::size_t k = 0; k < axes; ++k) move[k] += stride * t->subscripts[occ.first + p].coef[k];
      stride *= static_cast<__int128>(range.shape[p]);
      if (stride > (static_cast<__int128>(1) << 64)) return nullptr;
    }
    auto [it, fresh] = moves.emplace(&range, move);
    if (!fresh && it->second != move) return nullptr;
  }

  // Ids modulo 2^64, and whether every subscript stays in range over the whole box of values.
  t->checked = false;
  for (Template::Occurrence& occ : t->occurrences) {
    const IdRange& range = *vars_[occ.var].range;
    Index stride = 1;
    occ.base = range.start;
    for (std::uint32_t p = occ.count; p-- > 0;) {
      const Template::Affine& a = t->subscripts[occ.first + p];
      std::int64_t least = a.constant, most = a.constant;  // magnitudes below 2^56
      occ.base += stride * static_cast<Index>(a.constant);
      for (std::size_t k = 0; k < axes; ++k) {
        occ.move[k] += stride * static_cast<Index>(a.coef[k]);
        const auto low = static_cast<std::int64_t>(lo[k]), high = static_cast<std::int64_t>(hi[k]);
        least += a.coef[k] * (a.coef[k] > 0 ? low : high);
        most += a.coef[k] * (a.coef[k] > 0 ? high : low);
      }
      if (least < 0 || static_cast<Index>(most) >= range.shape[p]) t->checked = true;
      stride *= range.shape[p];
    }
  }

  // The terms of the first instance, each traced to an occurrence with its id.
  t->ids.resize(t->occurrences.size());
  if (!template_ids(*t, values)) return nullptr;
  std::unordered_map<Index, std::uint32_t> by_id;
  for (std::uint32_t r = 0; r < t->ids.size(); ++r) by_id.emplace(t->ids[r], r);
  for (const xf::LinearTerm& term : first.terms) {
    auto it = by_id.find(term.id);
    if (it == by_id.end()) return nullptr;
    t->out.emplace_back(it->second, term.coefficient);
  }
  t->terms.resize(t->out.size());
  t->constant = first.constant;
  for (std::uint32_t r = 0; r < t->occurrences.size(); ++r) {
    const VarInfo& info = vars_[t->occurrences[r].var];
    if (!info.binary) t->recorded.push_back(Template::Recorded{r, info.range, *info.fixed_bounds});
  }
  // The replayed constant must give the first instance's exactly.
  if (t->replay) {
    const auto [linear, c] = template_replay(*t, t->root);
    if (!linear || std::bit_cast<std::uint64_t>(c) != std::bit_cast<std::uint64_t>(first.constant)) return nullptr;
    if (!t->bindings) {
      const TemplateSym result = template_emit(*t, t->root);
      t->result = result.reg;
      xf::FunctionView check;
      if (!result.linear || !template_view(*t, values, check) ||
          std::bit_cast<std::uint64_t>(check.constant) != std::bit_cast<std::uint64_t>(first.constant))
        return nullptr;
    }
  }
  return t;
}

inline bool FunctionConverter::template_ids(Template& t, std::span<const double> values) {
  std::int64_t v[kTemplateAxes];
  for (std::size_t k = 0; k < t.axes; ++k) v[k] = static_cast<std::int64_t>(values[k]);
  t.values = values.data();
  if (!t.checked) {
    // Every subscript in range: the ids by their strides alone.
    for (std::size_t r = 0; r < t.occurrences.size(); ++r) {
      const Template::Occurrence& occ = t.occurrences[r];
      Index id = occ.base;
      for (std::size_t k = 0; k < t.axes; ++k) id += occ.move[k] * static_cast<Index>(v[k]);
      t.ids[r] = id;
    }
    return true;
  }
  for (std::size_t r = 0; r < t.occurrences.size(); ++r) {
    const Template::Occurrence& occ = t.occurrences[r];
    const IdRange& range = *vars_[occ.var].range;
    Index offset = 0;
    for (std::uint32_t p = 0; p < occ.count; ++p) {
      const Template::Affine& a = t.subscripts[occ.first + p];
      std::int64_t s = a.constant;
      for (std::size_t k = 0; k < t.axes; ++k) s += a.coef[k] * v[k];
      // Negative or past the end: the general way reports it.
      if (s < 0 || static_cast<Index>(s) >= range.shape[p]) return false;
      offset = offset * range.shape[p] + static_cast<Index>(s);
    }
    t.ids[r] = range.start + offset;
  }
  return true;
}

// The constant a product of numbers and one variable adds to a sum without a value of its
// own; `meet` is called on the variable.
template <class Meet>
inline double FunctionConverter::template_product_constant(const Template& t, std::uint32_t at, Meet&& meet) {
  const Template::Node& product = t.nodes[at];
  double k = 1.0, own = 0.0;
  bool seen = false;
  for (std::uint32_t m = 0; m < product.count; ++m) {
    const Template::Node& f = t.nodes[t.children[product.first + m]];
    if (f.kind == Template::Node::Kind::Variable) {
      meet(f);
      seen = true;
      own = k == 0.0 ? 0.0 : 0.0 * k;
      continue;
    }
    const double v = ev_.node(f.node).value;
    if (!seen) {
      k = xf::mul_ordered(v, k);
    } else if (v == 0.0) {
      own = 0.0;
    } else {
      own = xf::mul_ordered(v, own);
    }
  }
  return own;
}

std::pair<bool, double> FunctionConverter::template_replay(Template& t, std::uint32_t at) {
  const Template::Node& node = t.nodes[at];
  using Kind = Template::Node::Kind;
  auto record = [&](const Template::Node& var) {
    const Template::Occurrence& occ = t.occurrences[var.occurrence];
    const VarInfo& info = vars_[occ.var];
    if (!info.binary) DecisionVarNamespace::record_bound(*info.range, t.ids[var.occurrence], *info.fixed_bounds);
  };
  switch (node.kind) {
    case Kind::Variable: record(node); return {true, 0.0};
    case Kind::Constant: return {false, template_leaf_value(t, node.node, node.axis)};
    case Kind::ConstantSum:
    case Kind::ConstantProduct: {
      const bool sum = node.kind == Kind::ConstantSum;
      double acc = sum ? 0.0 : 1.0;
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const double v = template_replay(t, t.children[node.first + j]).second;
        acc = sum ? xf::add_ordered(acc, v) : xf::mul_ordered(acc, v);
      }
      return {false, acc};
    }
    case Kind::Add: {
      bool linear = false;
      double constant = 0.0;
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const std::uint32_t c = t.children[node.first + j];
        const Template::Node& child = t.nodes[c];
        if (child.kind == Kind::Constant) {
          constant = xf::add_ordered(constant, template_leaf_value(t, child.node, child.axis));
        } else if (child.kind == Kind::Variable) {
          record(child);
          linear = true;
          constant = xf::add_ordered(0.0, constant);
        } else if (child.shape == Shape::OneVariable) {
          constant = xf::add_ordered(template_product_constant(t, c, record), constant);
          linear = true;
        } else {
          const auto [l, v] = template_replay(t, c);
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
        const std::uint32_t c = t.children[node.first + j];
        const Template::Node& child = t.nodes[c];
        if (child.kind == Kind::Constant) {
          const double f = ev_.node(child.node).value;
          if (!linear) {
            constant = xf::mul_ordered(constant, f);
          } else {
            constant = f == 0.0 ? 0.0 : xf::mul_ordered(f, constant);
          }
          continue;
        }
        const auto [l, v] = template_replay(t, c);
        const double k = constant;
        linear = true;
        constant = k == 0.0 ? 0.0 : xf::mul_ordered(k, v);
        (void)l;
      }
      return {linear, constant};
    }
  }
  return {false, 0.0};
}

namespace {

using Sym = FunctionConverter::TemplateSym;
using Step = FunctionConverter::Template::Step;

Sym sym_fixed(FunctionConverter::Template& t, double v, bool linear = false) {
  Sym s;
  s.linear = linear;
  s.reg = static_cast<std::uint32_t>(t.registers.size());
  s.value = v;
  t.registers.push_back(v);
  return s;
}

// add_ordered(a, b) or mul_ordered(a, b): computed now when both are fixed, else a step.
Sym sym_op(FunctionConverter::Template& t, Step::Op op, const Sym& a, const Sym& b) {
  if (a.fixed && b.fixed)
    return sym_fixed(t, op == Step::Op::Add ? xf::add_ordered(a.value, b.value) : xf::mul_ordered(a.value, b.value));
  Sym s;
  s.fixed = false;
  s.reg = static_cast<std::uint32_t>(t.registers.size());
  t.registers.push_back(0.0);
  t.steps.push_back(Step{op, s.reg, a.reg, b.reg});
  return s;
}

}  // namespace

FunctionConverter::TemplateSym FunctionConverter::template_emit(Template& t, std::uint32_t at) {
  const Template::Node node = t.nodes[at];
  using Kind = Template::Node::Kind;
  auto leaf = [&](const Template::Node& n) {
    if (n.axis == 0xffffffffu) return sym_fixed(t, ev_.node(n.node).value);
    Sym s;
    s.fixed = false;
    s.reg = static_cast<std::uint32_t>(t.registers.size());
    t.registers.push_back(0.0);
    t.steps.push_back(Step{Step::Op::Axis, s.reg, n.axis, 0});
    return s;
  };
  switch (node.kind) {
    case Kind::Variable: return sym_fixed(t, 0.0, true);
    case Kind::Constant: return leaf(node);
    case Kind::ConstantSum:
    case Kind::ConstantProduct: {
      const bool sum = node.kind == Kind::ConstantSum;
      Sym acc = sym_fixed(t, sum ? 0.0 : 1.0);
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const Sym v = template_emit(t, t.children[node.first + j]);
        acc = sym_op(t, sum ? Step::Op::Add : Step::Op::Mul, acc, v);
      }
      acc.linear = false;
      return acc;
    }
    case Kind::Add: {
      bool linear = false;
      Sym constant = sym_fixed(t, 0.0);
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const std::uint32_t c = t.children[node.first + j];
        const Template::Node child = t.nodes[c];
        if (child.kind == Kind::Constant) {
          constant = sym_op(t, Step::Op::Add, constant, leaf(child));
        } else if (child.kind == Kind::Variable) {
          linear = true;
          constant = sym_op(t, Step::Op::Add, sym_fixed(t, 0.0), constant);
        } else if (child.shape == Shape::OneVariable) {
          const double own = template_product_constant(t, c, [](const Template::Node&) {});
          constant = sym_op(t, Step::Op::Add, sym_fixed(t, own), constant);
          linear = true;
        } else {
          const Sym v = template_emit(t, c);
          if (!v.linear) {
            constant = sym_op(t, Step::Op::Add, constant, v);
          } else if (!linear) {
            linear = true;
            constant = sym_op(t, Step::Op::Add, v, constant);
          } else {
            constant = sym_op(t, Step::Op::Add, constant, v);
          }
        }
      }
      constant.linear = linear;
      return constant;
    }
    case Kind::Mul: {
      bool linear = false;
      Sym constant = sym_fixed(t, 1.0);
      for (std::uint32_t j = 0; j < node.count; ++j) {
        const std::uint32_t c = t.children[node.first + j];
        const Template::Node child = t.nodes[c];
        if (child.kind == Kind::Constant) {
          const double f = ev_.node(child.node).value;
          if (!linear) {
            constant = sym_op(t, Step::Op::Mul, constant, sym_fixed(t, f));
          } else {
            constant = f == 0.0 ? sym_fixed(t, 0.0) : sym_op(t, Step::Op::Mul, sym_fixed(t, f), constant);
          }
          continue;
        }
        const Sym v = template_emit(t, c);
        // Before the linear factor only numbers: the running constant is fixed.
        const double k = constant.value;
        linear = true;
        constant = k == 0.0 ? sym_fixed(t, 0.0) : sym_op(t, Step::Op::Mul, sym_fixed(t, k), v);
      }
      constant.linear = linear;
      return constant;
    }
  }
  return sym_fixed(t, 0.0);
}

bool FunctionConverter::template_reads_bindings(const Template& t) { return t.bindings; }

Index FunctionConverter::add_linear_template_steps(Sum& s, Template& t, Index first, Index from, Index to) {
  if (t.checked || t.bindings || t.axes != 1 || s.general || from >= to) return from;
  // Each id moves by its stride from one step to the next (modulo 2^64, as the strides make
  // them); the bounds are recorded as template_view records them.
  const std::size_t count = t.occurrences.size();
  Index* ids = t.ids.data();
  for (std::size_t r = 0; r < count; ++r) ids[r] = t.occurrences[r].base + t.occurrences[r].move[0] * (first + from);
  double value = 0.0;
  t.values = &value;
  for (Index k = from; k < to; ++k) {
    value = static_cast<double>(first + k);
    const double constant = template_constant(t);
    for (const Template::Recorded& b : t.recorded) DecisionVarNamespace::record_bound(*b.range, ids[b.occurrence], b.bound);
    for (const auto& [occurrence, coefficient] : t.out) terms_.push_back(xf::LinearTerm{ids[occurrence], coefficient});
    add_linear_constant(s, constant);
    for (std::size_t r = 0; r < count; ++r) ids[r] += t.occurrences[r].move[0];
  }
  t.values = nullptr;
  return to;
}

double FunctionConverter::template_constant(Template& t) {
  if (!t.replay) return t.constant;
  double* r = t.registers.data();
  for (const Template::Step& step : t.steps) {
    switch (step.op) {
      case Template::Step::Op::Axis: r[step.dst] = t.values[step.a]; break;
      case Template::Step::Op::Add: r[step.dst] = xf::add_ordered(r[step.a], r[step.b]); break;
      case Template::Step::Op::Mul: r[step.dst] = xf::mul_ordered(r[step.a], r[step.b]); break;
    }
  }
  return r[t.result];
}

void FunctionConverter::unchecked_template_view(Template& t, const double* values, xf::FunctionView& out) {
  Index* ids = t.ids.data();
  const Template::Occurrence* occ = t.occurrences.data();
  const std::size_t count = t.occurrences.size();
  // The usual one or two axes without a loop over them.
  if (t.axes == 1) {
    const auto v0 = static_cast<Index>(static_cast<std::int64_t>(values[0]));
    for (std::size_t r = 0; r < count; ++r) ids[r] = occ[r].base + occ[r].move[0] * v0;
  } else if (t.axes == 2) {
    const auto v0 = static_cast<Index>(static_cast<std::int64_t>(values[0]));
    const auto v1 = static_cast<Index>(static_cast<std::int64_t>(values[1]));
    for (std::size_t r = 0; r < count; ++r) ids[r] = occ[r].base + occ[r].move[0] * v0 + occ[r].move[1] * v1;
  } else {
    for (std::size_t r = 0; r < count; ++r) {
      Index id = occ[r].base;
      for (std::size_t k = 0; k < t.axes; ++k) id += occ[r].move[k] * static_cast<Index>(static_cast<std::int64_t>(values[k]));
      ids[r] = id;
    }
  }
  t.values = values;
  const double constant = template_constant(t);
  for (const Template::Recorded& b : t.recorded) DecisionVarNamespace::record_bound(*b.range, ids[b.occurrence], b.bound);
  xf::LinearTerm* terms = t.terms.data();
  const std::pair<std::uint32_t, double>* made = t.out.data();
  const std::size_t made_count = t.out.size();
  for (std::size_t k = 0; k < made_count; ++k) terms[k] = xf::LinearTerm{ids[made[k].first], made[k].second};
  out.form = xf::Function::Form::Linear;
  out.constant = constant;
  out.terms = t.terms;
  out.function = nullptr;
}

bool FunctionConverter::template_view(Template& t, std::span<const double> values, xf::FunctionView& out) {
  if (!t.checked && !t.bindings) {
    unchecked_template_view(t, values.data(), out);
    return true;
  }
  if (!template_ids(t, values)) return false;
  double constant = t.constant;
  if (t.replay && t.bindings) {
    constant = template_replay(t, t.root).second;
  } else {
    constant = template_constant(t);
    for (const Template::Recorded& b : t.recorded) DecisionVarNamespace::record_bound(*b.range, t.ids[b.occurrence], b.bound);
  }
  for (std::size_t k = 0; k < t.out.size(); ++k) t.terms[k] = xf::LinearTerm{t.ids[t.out[k].first], t.out[k].second};
  out.form = xf::Function::Form::Linear;
  out.constant = constant;
  out.terms = t.terms;
  out.function = nullptr;
  return true;
}

}  // namespace orv
