// Product templates: a variable, alone or times numbers (numbers given, values of the axes,
// numbers read from dense data), compiled once for a box of axis values; the steps of a sum
// over a range made with one, and constraint functions that are sums of them over a grid.
//
// From one set of axis values to the next only the places move where the variable's element
// and the data's numbers are found, by fixed strides; the product is made from the numbers
// read there exactly as the general way makes it, factor by factor, so every result is the
// same bit for bit. Where a subscript leaves its range the general way takes over and
// reports it; nothing is recorded before every place has been found.
#include <cmath>

#include "exchange_format/convert/function.hpp"
#include "interpreter/conversion/function.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;
using Kind = FunctionConverter::ProductTemplate::Factor::Kind;

// Where the factors of one product are read: held on the stack.
constexpr std::size_t kMostFactors = 16;

// Terms that come in ascending id order, none near zero, keep a sum in canonical shape.
bool tidy_term(const xf::LinearTerm& t, const xf::LinearTerm* before) {
  return !xf::near_zero(t.coefficient) && (before == nullptr || before->id < t.id);
}

}  // namespace

std::unique_ptr<FunctionConverter::ProductTemplate> FunctionConverter::compile_product_template(TemplateBuild& b,
                                                                                                NodeId operand) {
  const std::size_t axes = b.t.axes;
  for (std::size_t a = 0; a < axes; ++a)
    for (double v : {b.lo[a], b.hi[a]})
      if (!(std::fabs(v) <= kMostAxisValue) || std::trunc(v) != v) return nullptr;
  auto t = std::make_unique<ProductTemplate>();
  t->axes = axes;

  // The subscripts of `n` (its children), read with these lengths and strides from `start`.
  auto reach = [&](const Evaluator::Node& n, std::span<const Index> lengths, std::span<const Index> strides,
                   Index start, ProductTemplate::Reach& r) {
    const std::uint32_t count = n.op == Op::DecisionVar ? 0 : n.count;
    if (count != lengths.size()) return false;
    r.first = static_cast<std::uint32_t>(t->subscripts.size());
    r.count = count;
    r.base = start;
    for (std::uint32_t p = 0; p < count; ++p) {
      std::int64_t affine[kTemplateAxes + 1];
      double magnitude = 0.0;
      if (!template_affine(b, ev_.child_id(n.first + p), 1, affine, magnitude)) return false;
      ProductTemplate::Subscript sub;
      sub.constant = affine[axes];
      sub.length = lengths[p];
      sub.stride = strides[p];
      // Magnitudes stay below 2^52: no overflow here.
      std::int64_t least = sub.constant, most = sub.constant;
      for (std::size_t a = 0; a < axes; ++a) {
        sub.coef[a] = affine[a];
        const auto low = static_cast<std::int64_t>(b.lo[a]), high = static_cast<std::int64_t>(b.hi[a]);
        least += affine[a] * (affine[a] > 0 ? low : high);
        most += affine[a] * (affine[a] > 0 ? high : low);
        // Modulo 2^64, exact wherever every subscript is in range.
        r.move[a] += static_cast<Index>(affine[a]) * sub.stride;
      }
      if (least < 0 || static_cast<Index>(most) >= sub.length) r.checked = true;
      r.base += static_cast<Index>(sub.constant) * sub.stride;
      t->subscripts.push_back(sub);
    }
    t->checked = t->checked || r.checked;
    return true;
  };

  auto variable = [&](NodeId id, const Evaluator::Node& n) {
    if (node_var_[id] == kNone || t->range != nullptr) return false;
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
    ProductTemplate::Factor f;
    f.kind = Kind::Variable;
    if (!reach(n, range.shape, strides, range.start, f.reach)) return false;
    t->factors.push_back(f);
    t->range = info.range;
    if (!info.binary) t->bound = *info.fixed_bounds;
    return true;
  };

  // A number: given, the value of an axis, an element bound outside (it keeps its value
  // while the template is used) or read from dense data.
  auto number = [&](const Evaluator::Node& n) {
    ProductTemplate::Factor f;
    switch (n.op) {
      case Op::Constant: f.number = n.value; break;
      case Op::Element: {
        for (std::size_t a = 0; a < axes; ++a)
          if (b.slots[a] == n.slot) {
            f.kind = Kind::Value;
            f.axis = static_cast<std::uint32_t>(a);
          }
        if (f.kind == Kind::Value) break;
        const double* x = ev_.bound_scalar(n.slot);
        if (x == nullptr) return false;
        f.number = *x;
        break;
      }
      case Op::SubscriptPlaceholder: {
        const InstanceDataValue* data = ev_.placeholder_data_if_found(n.aux);
        const DenseArray* a = data != nullptr ? data->if_array() : nullptr;
        if (a == nullptr || a->ndim() != n.count) return false;
        std::vector<Index> strides(a->ndim());
        for (std::size_t p = 0; p < strides.size(); ++p) strides[p] = a->stride(p);
        f.kind = Kind::Data;
        f.data = a->data();
        if (!reach(n, a->shape(), strides, 0, f.reach)) return false;
        break;
      }
      default: return false;
    }
    t->factors.push_back(f);
    return true;
  };

  const Evaluator::Node& n = ev_.node(operand);
  switch (shape_[operand]) {
    case Shape::Variable: return variable(operand, n) ? std::move(t) : nullptr;
    case Shape::Constant: return number(n) ? std::move(t) : nullptr;
    case Shape::OneVariable: break;
    default:
      // A product of numbers alone.
      if (n.op != Op::Mul) return nullptr;
      break;
  }
  if (n.count > kMostFactors) return nullptr;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev_.child_id(n.first + j);
    const Evaluator::Node& cn = ev_.node(c);
    const bool made = cn.op == Op::DecisionVar || cn.op == Op::SubscriptDecisionVar
                          ? shape_[operand] == Shape::OneVariable && variable(c, cn)
                          : shape_[c] == Shape::Constant && number(cn);
    if (!made) return nullptr;
  }
  return t;
}

std::unique_ptr<FunctionConverter::ProductTemplate> FunctionConverter::compile_step_template(NodeId operand,
                                                                                            Evaluator::SlotId slot,
                                                                                            double lo, double hi) {
  if (shape_[operand] != Shape::Variable && shape_[operand] != Shape::OneVariable) return nullptr;
  Template frame;
  frame.axes = 1;
  TemplateBuild b{frame, std::span<const Evaluator::SlotId>(&slot, 1), std::span<const double>(&lo, 1),
                  std::span<const double>(&hi, 1)};
  return compile_product_template(b, operand);
}

template <std::size_t Count, bool Checked, std::size_t Axes>
inline bool FunctionConverter::template_places(const ProductTemplate& t, const std::int64_t* values, Index* at) {
  const std::size_t count = Count != 0 ? Count : t.factors.size();
  const std::size_t axes = Axes != 0 ? Axes : t.axes;
  for (std::size_t k = 0; k < count; ++k) {
    const ProductTemplate::Factor& f = t.factors[k];
    if (f.kind != Kind::Data && f.kind != Kind::Variable) {
      at[k] = 0;
      continue;
    }
    const ProductTemplate::Reach& r = f.reach;
    if (!Checked || !r.checked) {
      Index place = r.base + r.move[0] * static_cast<Index>(values[0]);
      for (std::size_t a = 1; a < axes; ++a) place += r.move[a] * static_cast<Index>(values[a]);
      at[k] = place;
      continue;
    }
    Index offset = f.kind == Kind::Variable ? t.range->start : 0;
    for (std::uint32_t p = r.first; p < r.first + r.count; ++p) {
      const ProductTemplate::Subscript& s = t.subscripts[p];
      std::int64_t i = s.constant;
      for (std::size_t a = 0; a < axes; ++a) i += s.coef[a] * values[a];
      if (i < 0 || static_cast<Index>(i) >= s.length) return false;
      offset += static_cast<Index>(i) * s.stride;
    }
    at[k] = offset;
  }
  return true;
}

template <std::size_t Count>
inline FunctionConverter::MadeStep FunctionConverter::template_product(const ProductTemplate& t,
                                                                       const std::int64_t* values, const Index* at) {
  const std::size_t count = Count != 0 ? Count : t.factors.size();
  auto number = [&](std::size_t j) {
    const ProductTemplate::Factor& f = t.factors[j];
    return f.kind == Kind::Number ? f.number : f.kind == Kind::Value ? static_cast<double>(values[f.axis]) : f.data[at[j]];
  };
  MadeStep made;
  if (t.range == nullptr) {
    // Numbers alone: one, or their product from 1.0 as a product of constants is made.
    made.constant = count == 1 ? number(0) : 1.0;
    for (std::size_t j = 0; count != 1 && j < count; ++j) made.constant = xf::mul_ordered(made.constant, number(j));
    return made;
  }
  // The product from the constant 1.0, factor by factor, as add_to_sum makes it (a variable
  // alone gives its term with 1.0 and the constant 0.0, as add_to_sum adds it).
  double k = 1.0;
  bool linear = false;
  Index id = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (t.factors[j].kind == Kind::Variable) {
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
    const double v = number(j);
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
  return made;
}

template <std::size_t Count, bool Checked>
Index FunctionConverter::template_steps(Sum& s, const ProductTemplate& t, Index first, Index from, Index to) {
  Index at[kMostFactors];
  for (Index k = from; k < to; ++k) {
    const auto value = static_cast<std::int64_t>(first + k);
    if (!template_places<Count, Checked, 1>(t, &value, at)) return k;
    const MadeStep made = template_product<Count>(t, &value, at);
    const bool tidy = !s.general && s.tidy == terms_.size();
    add_single(s, made.has_term, made.id, made.coefficient, made.constant);
    if (tidy && made.has_term && tidy_term(terms_.back(), s.tidy > s.start ? &terms_[s.tidy - 1] : nullptr))
      s.tidy = terms_.size();
  }
  return to;
}

namespace {

// The steps of variable_steps for one shape: the number's kind (Kind::Variable for none) and
// whether the variable comes first; the sum's state is kept in locals meanwhile.
template <Kind Number, bool VariableFirst>
void steps_of_shape(std::vector<xf::LinearTerm>& terms, double& sum_constant, bool& tidy, std::size_t& tidy_end,
                    bool& has_previous, Index& previous, const FunctionConverter::ProductTemplate& t, Index first,
                    Index from, Index to, Index id, Index id_move, const FunctionConverter::ProductTemplate::Factor* number,
                    Index at, Index at_move) {
  for (Index k = from; k < to; ++k, id += id_move, at += at_move) {
    // The product from the constant 1.0, factor by factor, as template_product makes it.
    bool has_term = true;
    double coefficient = 1.0 * 1.0, constant = 0.0 * 1.0;
    if constexpr (Number != Kind::Variable) {
      double v;
      if constexpr (Number == Kind::Number) {
        v = number->number;
      } else if constexpr (Number == Kind::Value) {
        v = static_cast<double>(static_cast<std::int64_t>(first + k));
      } else {
        v = number->data[at];
      }
      if constexpr (!VariableFirst) {
        const double scale = xf::mul_ordered(v, 1.0);
        has_term = scale != 0.0;
        coefficient = 1.0 * scale;
        constant = has_term ? 0.0 * scale : 0.0;
      } else if (v == 0.0) {
        has_term = false;
        constant = 0.0;
      } else {
        coefficient = xf::mul_ordered(coefficient, v);
        constant = xf::mul_ordered(v, constant);
      }
    }
    if (t.bound) DecisionVarNamespace::record_bound(*t.range, id, *t.bound);
    if (has_term) {
      terms.push_back(xf::LinearTerm{id, coefficient});
      // The sum stays tidy while each term follows the last, none near zero.
      if (tidy && !xf::near_zero(coefficient) && (!has_previous || previous < id)) {
        tidy_end = terms.size();
        has_previous = true;
        previous = id;
      } else {
        tidy = false;
      }
    }
    sum_constant = xf::add_ordered(constant, sum_constant);
  }
}

}  // namespace

Index FunctionConverter::variable_steps(Sum& s, const ProductTemplate& t, Index first, Index from, Index to) {
  if (from >= to) return to;
  // The variable's place and the data's move by their strides from one step to the next.
  const bool variable_first = t.factors[0].kind == Kind::Variable;
  const ProductTemplate::Factor& variable = t.factors[variable_first ? 0 : 1];
  const ProductTemplate::Factor* number = t.factors.size() == 2 ? &t.factors[variable_first ? 1 : 0] : nullptr;
  const Kind kind = number != nullptr ? number->kind : Kind::Variable;
  const auto start = static_cast<Index>(static_cast<std::int64_t>(first + from));
  const Index id = variable.reach.base + variable.reach.move[0] * start;
  const Index at = kind == Kind::Data ? number->reach.base + number->reach.move[0] * start : 0;
  const Index at_move = kind == Kind::Data ? number->reach.move[0] : 0;
  bool tidy = s.tidy == terms_.size();
  std::size_t tidy_end = s.tidy;
  bool has_previous = tidy && s.tidy > s.start;
  Index previous = has_previous ? terms_[s.tidy - 1].id : 0;
  double constant = s.constant;
  auto run = [&]<Kind K, bool F>() {
    steps_of_shape<K, F>(terms_, constant, tidy, tidy_end, has_previous, previous, t, first, from, to, id,
                         variable.reach.move[0], number, at, at_move);
  };
  auto run_with = [&]<Kind K>() {
    if (variable_first) {
      run.template operator()<K, true>();
    } else {
      run.template operator()<K, false>();
    }
  };
  switch (kind) {
    case Kind::Number: run_with.template operator()<Kind::Number>(); break;
    case Kind::Value: run_with.template operator()<Kind::Value>(); break;
    case Kind::Data: run_with.template operator()<Kind::Data>(); break;
    default: run.template operator()<Kind::Variable, true>(); break;
  }
  // Each step joined the sum as a linear operand: the first (when the sum had none) raw.
  join_linear(s);
  if (to - from > 1) s.raw = false;
  s.constant = constant;
  s.tidy = tidy_end;
  return to;
}

Index FunctionConverter::add_template_steps(Sum& s, const ProductTemplate& t, Index first, Index from, Index to) {
  // The terms the general way added before (the first step's) are looked at once; the steps
  // then keep the sum tidy while each new term follows the last.
  if (!s.general)
    while (s.tidy < terms_.size() && tidy_term(terms_[s.tidy], s.tidy > s.start ? &terms_[s.tidy - 1] : nullptr))
      ++s.tidy;
  // A variable alone or times one number, every place in range: a loop of its own.
  const bool checked = t.checked;
  if (!checked && !s.general && t.range != nullptr && t.axes == 1 && t.factors.size() <= 2 &&
      (t.factors[0].kind == Kind::Variable || t.factors.back().kind == Kind::Variable))
    return variable_steps(s, t, first, from, to);
  // The common shapes, a variable times at most two numbers, with their loops unrolled.
  switch (t.factors.size()) {
    case 1: return checked ? template_steps<1, true>(s, t, first, from, to) : template_steps<1, false>(s, t, first, from, to);
    case 2: return checked ? template_steps<2, true>(s, t, first, from, to) : template_steps<2, false>(s, t, first, from, to);
    case 3: return checked ? template_steps<3, true>(s, t, first, from, to) : template_steps<3, false>(s, t, first, from, to);
    default: return template_steps<0, true>(s, t, first, from, to);
  }
}

std::unique_ptr<FunctionConverter::SumTemplate> FunctionConverter::compile_sum_template(
    NodeId root, std::span<const Evaluator::SlotId> slots, std::span<const double> lo, std::span<const double> hi) {
  const Evaluator::Node& n = ev_.node(root);
  if (n.op != Op::Add || slots.empty() || slots.size() > kTemplateAxes) return nullptr;
  for (std::size_t k = 0; k < slots.size(); ++k)
    for (std::size_t m = 0; m < k; ++m)
      if (slots[m] == slots[k]) return nullptr;
  Template frame;
  frame.axes = slots.size();
  TemplateBuild b{frame, slots, lo, hi};
  auto t = std::make_unique<SumTemplate>();
  for (std::uint32_t j = 0; j < n.count; ++j) {
    std::unique_ptr<ProductTemplate> part = compile_product_template(b, ev_.child_id(n.first + j));
    if (part == nullptr) return nullptr;
    t->parts.push_back(std::move(*part));
  }
  t->at.resize(t->parts.size() * kMostFactors);
  return t;
}

bool FunctionConverter::sum_template_view(SumTemplate& t, std::span<const double> values, xf::FunctionView& out) {
  std::int64_t v[kTemplateAxes];
  for (std::size_t a = 0; a < values.size(); ++a) v[a] = static_cast<std::int64_t>(values[a]);
  // Every place of every term first: nothing is recorded for an instance the general way makes.
  for (std::size_t k = 0; k < t.parts.size(); ++k)
    if (!template_places<0, true, 0>(t.parts[k], v, &t.at[k * kMostFactors])) return false;
  // The terms in order, as the general way adds them to the sum.
  terms_.clear();
  Sum s(0);
  for (std::size_t k = 0; k < t.parts.size(); ++k) {
    const ProductTemplate& part = t.parts[k];
    const MadeStep made = template_product<0>(part, v, &t.at[k * kMostFactors]);
    if (part.range == nullptr) {
      add_constant(s, made.constant);
    } else {
      add_single(s, made.has_term, made.id, made.coefficient, made.constant);
    }
  }
  const Value sum = finish(s);
  out.form = sum.kind == Value::Kind::Linear ? xf::Function::Form::Linear : xf::Function::Form::Constant;
  out.constant = sum.constant;
  out.terms = std::span<const xf::LinearTerm>(terms_).subspan(sum.kind == Value::Kind::Linear ? sum.start : 0);
  out.function = nullptr;
  return true;
}

}  // namespace orv
