// Step templates: the steps of a sum over a range whose operand is one variable, alone or
// times numbers, values of the index and numbers read from dense data (w[i] * x[i],
// A[i, j] * x[j]).
//
// From step to step only the places move where the variable's element and the data's numbers
// are found, by fixed strides; the product is made from the numbers read there exactly as
// the general way makes it, factor by factor, so every step is the same bit for bit. A step
// whose subscripts leave their ranges is left to the general way, which reports it.
#include <cmath>

#include "exchange_format/convert/function.hpp"
#include "interpreter/conversion/function.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;

// Where the factors of one step are read: held on the stack.
constexpr std::size_t kMostFactors = 16;

}  // namespace

std::unique_ptr<FunctionConverter::StepTemplate> FunctionConverter::compile_step_template(NodeId operand,
                                                                                          Evaluator::SlotId slot,
                                                                                          double lo, double hi) {
  for (double v : {lo, hi})
    if (!(std::fabs(v) <= kMostAxisValue) || std::trunc(v) != v) return nullptr;
  auto t = std::make_unique<StepTemplate>();
  // Subscripts are read as affine functions of the one axis, the sum's index.
  Template frame;
  frame.axes = 1;
  TemplateBuild b{frame, std::span<const Evaluator::SlotId>(&slot, 1), std::span<const double>(&lo, 1),
                  std::span<const double>(&hi, 1)};
  const auto low = static_cast<std::int64_t>(lo), high = static_cast<std::int64_t>(hi);

  // The subscripts of `n` (its children), read with these lengths and strides from `start`.
  auto reach = [&](const Evaluator::Node& n, std::span<const Index> lengths, std::span<const Index> strides,
                   Index start, StepTemplate::Reach& r) {
    const std::uint32_t count = n.op == Op::DecisionVar ? 0 : n.count;
    if (count != lengths.size()) return false;
    r.first = static_cast<std::uint32_t>(t->subscripts.size());
    r.count = count;
    r.base = start;
    for (std::uint32_t p = 0; p < count; ++p) {
      std::int64_t a[kTemplateAxes + 1];
      double magnitude = 0.0;
      if (!template_affine(b, ev_.child_id(n.first + p), 1, a, magnitude)) return false;
      const StepTemplate::Subscript sub{a[1], a[0], lengths[p], strides[p]};
      // Magnitudes stay below 2^52: no overflow here.
      const std::int64_t least = sub.constant + sub.coef * (sub.coef > 0 ? low : high);
      const std::int64_t most = sub.constant + sub.coef * (sub.coef > 0 ? high : low);
      if (least < 0 || static_cast<Index>(most) >= sub.length) r.checked = true;
      // Modulo 2^64, exact wherever every subscript is in range.
      r.base += static_cast<Index>(sub.constant) * sub.stride;
      r.move += static_cast<Index>(sub.coef) * sub.stride;
      t->subscripts.push_back(sub);
    }
    return true;
  };

  auto variable = [&](NodeId id, const Evaluator::Node& n) {
    if (node_var_[id] == kNone) return false;
    VarInfo& info = vars_[node_var_[id]];
    if (info.range == nullptr || !(info.binary || info.fixed_bounds)) return false;
    const IdRange& range = *info.range;
    // Row-major; when every subscript is in range every length is at least 1 and these fit.
    std::vector<Index> strides(range.shape.size());
    Index stride = 1;
    for (std::size_t p = strides.size(); p-- > 0;) {
      strides[p] = stride;
      stride *= range.shape[p];
    }
    StepTemplate::Factor f;
    f.kind = StepTemplate::Factor::Kind::Variable;
    if (!reach(n, range.shape, strides, range.start, f.reach)) return false;
    t->factors.push_back(f);
    t->checked = t->checked || f.reach.checked;
    t->var = node_var_[id];
    t->range = info.range;
    if (!info.binary) t->bound = *info.fixed_bounds;
    return true;
  };

  const Evaluator::Node& n = ev_.node(operand);
  if (shape_[operand] == Shape::Variable) return variable(operand, n) ? std::move(t) : nullptr;
  if (shape_[operand] != Shape::OneVariable || n.count > kMostFactors) return nullptr;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev_.child_id(n.first + j);
    const Evaluator::Node& cn = ev_.node(c);
    StepTemplate::Factor f;
    switch (cn.op) {
      case Op::DecisionVar:
      case Op::SubscriptDecisionVar:
        if (!variable(c, cn)) return nullptr;
        continue;
      case Op::Constant: f.number = cn.value; break;
      case Op::Element:
        if (cn.slot == slot) {
          f.kind = StepTemplate::Factor::Kind::Value;
        } else if (const double* x = ev_.bound_scalar(cn.slot)) {
          // Bound outside the sum: it keeps its value over the steps.
          f.number = *x;
        } else {
          return nullptr;
        }
        break;
      case Op::SubscriptPlaceholder: {
        const InstanceDataValue* data = ev_.placeholder_data_if_found(cn.aux);
        const DenseArray* a = data != nullptr ? data->if_array() : nullptr;
        if (a == nullptr || a->ndim() != cn.count) return nullptr;
        std::vector<Index> strides(a->ndim());
        for (std::size_t p = 0; p < strides.size(); ++p) strides[p] = a->stride(p);
        f.kind = StepTemplate::Factor::Kind::Data;
        f.data = a->data();
        if (!reach(cn, a->shape(), strides, 0, f.reach)) return nullptr;
        break;
      }
      default: return nullptr;
    }
    t->factors.push_back(f);
  }
  for (const StepTemplate::Factor& f : t->factors) t->checked = t->checked || f.reach.checked;
  return t;
}

// One step with `Count` factors (any number when 0), its subscripts checked or not.
template <std::size_t Count, bool Checked>
inline bool FunctionConverter::template_step(const StepTemplate& t, std::int64_t value, MadeStep& out) {
  using Kind = StepTemplate::Factor::Kind;
  const std::size_t count = Count != 0 ? Count : t.factors.size();
  // Every place is found, and checked, before anything is recorded.
  Index at[kMostFactors];
  for (std::size_t k = 0; k < count; ++k) {
    const StepTemplate::Factor& f = t.factors[k];
    if (f.kind != Kind::Data && f.kind != Kind::Variable) {
      at[k] = 0;
      continue;
    }
    const StepTemplate::Reach& r = f.reach;
    if (!Checked || !r.checked) {
      at[k] = r.base + r.move * static_cast<Index>(value);
      continue;
    }
    Index offset = f.kind == Kind::Variable ? t.range->start : 0;
    for (std::uint32_t p = r.first; p < r.first + r.count; ++p) {
      const StepTemplate::Subscript& s = t.subscripts[p];
      const std::int64_t i = s.constant + s.coef * value;
      if (i < 0 || static_cast<Index>(i) >= s.length) return false;
      offset += static_cast<Index>(i) * s.stride;
    }
    at[k] = offset;
  }
  // The product from the constant 1.0, factor by factor, as add_to_sum makes it (a variable
  // alone gives its term with 1.0 and the constant 0.0, as add_to_sum adds it).
  double k = 1.0;
  bool linear = false;
  MadeStep made;
  Index id = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const StepTemplate::Factor& f = t.factors[j];
    if (f.kind == Kind::Variable) {
      id = at[j];
      linear = true;
      if (k == 0.0) {
        made.has_term = false;
        made.constant = 0.0;
      } else {
        made.has_term = true;
        made.id = id;
        made.coefficient = 1.0 * k;
        made.constant = 0.0 * k;
      }
      continue;
    }
    const double v = f.kind == Kind::Number  ? f.number
                     : f.kind == Kind::Value ? static_cast<double>(value)
                                             : f.data[at[j]];
    if (!linear) {
      k = xf::mul_ordered(v, k);
    } else if (v == 0.0) {
      made.has_term = false;
      made.constant = 0.0;
    } else {
      if (made.has_term) made.coefficient = xf::mul_ordered(made.coefficient, v);
      made.constant = xf::mul_ordered(v, made.constant);
    }
  }
  if (t.bound) DecisionVarNamespace::record_bound(*t.range, id, *t.bound);
  out = made;
  return true;
}

namespace {

// Terms that come in ascending id order, none near zero, keep a sum in canonical shape.
bool tidy_term(const xf::LinearTerm& t, const xf::LinearTerm* before) {
  return !xf::near_zero(t.coefficient) && (before == nullptr || before->id < t.id);
}

}  // namespace

template <std::size_t Count, bool Checked>
Index FunctionConverter::template_steps(Sum& s, const StepTemplate& t, Index first, Index from, Index to) {
  MadeStep made;
  for (Index k = from; k < to; ++k) {
    if (!template_step<Count, Checked>(t, static_cast<std::int64_t>(first + k), made)) return k;
    const bool tidy = !s.general && s.tidy == terms_.size();
    add_single(s, made.has_term, made.id, made.coefficient, made.constant);
    if (tidy && made.has_term && tidy_term(terms_.back(), s.tidy > s.start ? &terms_[s.tidy - 1] : nullptr))
      s.tidy = terms_.size();
  }
  return to;
}

Index FunctionConverter::add_template_steps(Sum& s, const StepTemplate& t, Index first, Index from, Index to) {
  // The terms the general way added before (the first step's) are looked at once; the
  // steps then keep the sum tidy while each new term follows the last.
  if (!s.general)
    while (s.tidy < terms_.size() && tidy_term(terms_[s.tidy], s.tidy > s.start ? &terms_[s.tidy - 1] : nullptr))
      ++s.tidy;
  // The common shapes, a variable times at most two numbers, with their loops unrolled.
  const bool checked = t.checked;
  switch (t.factors.size()) {
    case 1: return checked ? template_steps<1, true>(s, t, first, from, to) : template_steps<1, false>(s, t, first, from, to);
    case 2: return checked ? template_steps<2, true>(s, t, first, from, to) : template_steps<2, false>(s, t, first, from, to);
    case 3: return checked ? template_steps<3, true>(s, t, first, from, to) : template_steps<3, false>(s, t, first, from, to);
    default: return template_steps<0, true>(s, t, first, from, to);
  }
}

}  // namespace orv
