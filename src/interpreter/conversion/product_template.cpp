// Product templates (product_template.hpp): compiled from the expression alone, then used for
// every step of a sum or every instance of a constraint.
#include "interpreter/conversion/product_template.hpp"

#include <cmath>

#include "exchange_format/convert/tables.hpp"

namespace orv {

namespace {

using Op = Evaluator::Op;
using Shape = ConversionProgram::Shape;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Compiling.

std::unique_ptr<ProductTemplate> ProductTemplate::compile(ConversionProgram& program, const TemplateAxes& axes,
                                                          NodeId operand) {
  if (!axes.usable()) return nullptr;
  const Evaluator& ev = program.evaluator();
  auto t = std::make_unique<ProductTemplate>();
  t->axes_ = axes.count();

  // The subscripts of `n` (its children), read with these lengths and strides from `start`.
  auto reach = [&](const Evaluator::Node& n, std::span<const Index> lengths, std::span<const Index> strides,
                   Index start, Reach& r) {
    const std::uint32_t count = n.op == Op::DecisionVar ? 0 : n.count;
    if (count != lengths.size()) return false;
    r.first = static_cast<std::uint32_t>(t->subscripts_.size());
    r.count = count;
    r.base = start;
    for (std::uint32_t p = 0; p < count; ++p) {
      std::int64_t affine[TemplateAxes::kMost + 1];
      double magnitude = 0.0;
      if (!axes.affine(ev, ev.child_id(n.first + p), 1, affine, magnitude)) return false;
      Subscript sub;
      sub.constant = affine[t->axes_];
      sub.length = lengths[p];
      sub.stride = strides[p];
      for (std::size_t a = 0; a < t->axes_; ++a) {
        sub.coef[a] = affine[a];
        // Modulo 2^64, exact wherever every subscript is in range.
        r.move[a] += static_cast<Index>(affine[a]) * sub.stride;
      }
      if (!axes.stays_within(sub.constant, affine, sub.length)) r.checked = true;
      r.base += static_cast<Index>(sub.constant) * sub.stride;
      t->subscripts_.push_back(sub);
    }
    t->checked_ = t->checked_ || r.checked;
    return true;
  };

  auto variable = [&](NodeId id, const Evaluator::Node& n) {
    if (program.variable_of(id) == ConversionProgram::kNone || t->range_ != nullptr) return false;
    const ConversionProgram::Variable& info = program.variable(program.variable_of(id));
    if (info.range == nullptr || !(info.binary || info.fixed_bounds)) return false;
    const IdRange& range = *info.range;
    // Row-major; when every subscript is in range every length is at least 1 and these fit.
    std::vector<Index> strides(range.shape.size());
    Index stride = 1;
    for (std::size_t p = strides.size(); p-- > 0;) {
      strides[p] = stride;
      stride *= range.shape[p];
    }
    Factor f;
    f.kind = Factor::Kind::Variable;
    if (!reach(n, range.shape, strides, range.start, f.reach)) return false;
    t->factors_.push_back(f);
    t->range_ = info.range;
    if (!info.binary) t->bound_ = *info.fixed_bounds;
    return true;
  };

  // A number: given, the value of an axis, an element bound outside (it keeps its value
  // while the template is used) or read from dense data.
  auto number = [&](const Evaluator::Node& n) {
    Factor f;
    switch (n.op) {
      case Op::Constant: f.number = n.value; break;
      case Op::Element: {
        const std::size_t a = axes.axis_of(n.slot);
        if (a < t->axes_) {
          f.kind = Factor::Kind::Value;
          f.axis = static_cast<std::uint32_t>(a);
          break;
        }
        const double* x = ev.bound_scalar(n.slot);
        if (x == nullptr) return false;
        f.number = *x;
        break;
      }
      case Op::SubscriptPlaceholder: {
        const InstanceDataValue* data = ev.placeholder_data_if_found(n.table_index);
        const DenseArray* a = data != nullptr ? data->if_array() : nullptr;
        if (a == nullptr || a->ndim() != n.count) return false;
        std::vector<Index> strides(a->ndim());
        for (std::size_t p = 0; p < strides.size(); ++p) strides[p] = a->stride(p);
        f.kind = Factor::Kind::Data;
        f.data = a->data();
        if (!reach(n, a->shape(), strides, 0, f.reach)) return false;
        break;
      }
      default: return false;
    }
    t->factors_.push_back(f);
    return true;
  };

  const Evaluator::Node& n = ev.node(operand);
  switch (program.shape(operand)) {
    case Shape::Variable: return variable(operand, n) ? std::move(t) : nullptr;
    case Shape::Constant: return number(n) ? std::move(t) : nullptr;
    case Shape::ProductOfOneVariable: break;
    default:
      // A product of numbers alone.
      if (n.op != Op::Mul) return nullptr;
      break;
  }
  if (n.count > kMostFactors) return nullptr;
  for (std::uint32_t j = 0; j < n.count; ++j) {
    const NodeId c = ev.child_id(n.first + j);
    const Evaluator::Node& cn = ev.node(c);
    const bool made = cn.op == Op::DecisionVar || cn.op == Op::SubscriptDecisionVar
                          ? program.shape(operand) == Shape::ProductOfOneVariable && variable(c, cn)
                          : program.shape(c) == Shape::Constant && number(cn);
    if (!made) return nullptr;
  }
  return t;
}

// ---------------------------------------------------------------------------------------------
// The product at given axis values.

template <std::size_t Count, bool Checked, std::size_t Axes>
inline bool ProductTemplate::places(const std::int64_t* values, Index* at) const {
  const std::size_t count = Count != 0 ? Count : factors_.size();
  const std::size_t axes = Axes != 0 ? Axes : axes_;
  for (std::size_t k = 0; k < count; ++k) {
    const Factor& f = factors_[k];
    if (f.kind != Factor::Kind::Data && f.kind != Factor::Kind::Variable) {
      at[k] = 0;
      continue;
    }
    const Reach& r = f.reach;
    if (!Checked || !r.checked) {
      Index place = r.base + r.move[0] * static_cast<Index>(values[0]);
      for (std::size_t a = 1; a < axes; ++a) place += r.move[a] * static_cast<Index>(values[a]);
      at[k] = place;
      continue;
    }
    Index offset = f.kind == Factor::Kind::Variable ? range_->start : 0;
    for (std::uint32_t p = r.first; p < r.first + r.count; ++p) {
      const Subscript& s = subscripts_[p];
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
inline ProductTemplate::Made ProductTemplate::product(const std::int64_t* values, const Index* at) const {
  using Kind = Factor::Kind;
  const std::size_t count = Count != 0 ? Count : factors_.size();
  auto number = [&](std::size_t j) {
    const Factor& f = factors_[j];
    return f.kind == Kind::Number ? f.number : f.kind == Kind::Value ? static_cast<double>(values[f.axis]) : f.data[at[j]];
  };
  Made made;
  if (range_ == nullptr) {
    // Numbers alone: one, or their product from 1.0 as a product of constants is made.
    made.constant = count == 1 ? number(0) : 1.0;
    for (std::size_t j = 0; count != 1 && j < count; ++j) made.constant = xf::mul_ordered(made.constant, number(j));
    return made;
  }
  // The product as the general way adds it to a sum (a variable alone gives its term with 1.0
  // and the constant 0.0).
  Index id = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (factors_[j].kind == Kind::Variable) {
      id = at[j];
      made.variable(id);
    } else {
      made.number(number(j));
    }
  }
  if (bound_) DecisionVarNamespace::record_bound(*range_, id, *bound_);
  return made;
}

// ---------------------------------------------------------------------------------------------
// The steps of a sum.

template <std::size_t Count, bool Checked>
Index ProductTemplate::steps(xf::LinearSum& sum, Index first, Index from, Index to) const {
  Index at[kMostFactors];
  const std::vector<xf::LinearTerm>& terms = sum.buffer();
  for (Index k = from; k < to; ++k) {
    const auto value = static_cast<std::int64_t>(first + k);
    if (!places<Count, Checked, 1>(&value, at)) return k;
    const Made made = product<Count>(&value, at);
    // The sum stays tidy while each term follows the last.
    const bool tidy = sum.tidy() == terms.size();
    sum.add_single(made.has_term, made.id, made.coefficient, made.constant);
    if (tidy && made.has_term) sum.extend_tidy();
  }
  return to;
}

template <ProductTemplate::Factor::Kind Number, bool VariableFirst>
void ProductTemplate::shape_steps(std::vector<xf::LinearTerm>& terms, double& sum_constant, bool& tidy,
                                  std::size_t& tidy_end, bool& has_previous, Index& previous, Index first, Index from,
                                  Index to, Index id, Index id_move, const Factor* number, Index at,
                                  Index at_move) const {
  using Kind = Factor::Kind;
  for (Index k = from; k < to; ++k, id += id_move, at += at_move) {
    // The product from the constant 1.0, factor by factor, as product() makes it.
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
    if (bound_) DecisionVarNamespace::record_bound(*range_, id, *bound_);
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
    // add_single's arithmetic.
    sum_constant = xf::add_ordered(constant, sum_constant);
  }
}

Index ProductTemplate::variable_steps(xf::LinearSum& sum, Index first, Index from, Index to) const {
  using Kind = Factor::Kind;
  if (from >= to) return to;
  // The variable's place and the data's move by their strides from one step to the next.
  const bool variable_first = factors_[0].kind == Kind::Variable;
  const Factor& variable = factors_[variable_first ? 0 : 1];
  const Factor* number = factors_.size() == 2 ? &factors_[variable_first ? 1 : 0] : nullptr;
  const Kind kind = number != nullptr ? number->kind : Kind::Variable;
  const auto start = static_cast<Index>(static_cast<std::int64_t>(first + from));
  const Index id = variable.reach.base + variable.reach.move[0] * start;
  const Index at = kind == Kind::Data ? number->reach.base + number->reach.move[0] * start : 0;
  const Index at_move = kind == Kind::Data ? number->reach.move[0] : 0;
  std::vector<xf::LinearTerm>& terms = sum.buffer();
  bool tidy = sum.tidy() == terms.size();
  std::size_t tidy_end = sum.tidy();
  bool has_previous = tidy && tidy_end > sum.start();
  Index previous = has_previous ? terms[tidy_end - 1].id : 0;
  double constant = sum.constant();
  auto run = [&]<Kind K, bool F>() {
    shape_steps<K, F>(terms, constant, tidy, tidy_end, has_previous, previous, first, from, to, id,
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
  sum.added_singles(static_cast<std::size_t>(to - from), constant);
  sum.set_tidy(tidy_end);
  return to;
}

Index ProductTemplate::add_steps(xf::LinearSum& sum, Index first, Index from, Index to) {
  using Kind = Factor::Kind;
  // The terms the general way added before (the first step's) are looked at once; the steps
  // then keep the sum tidy while each new term follows the last.
  sum.extend_tidy();
  // A variable alone or times one number, every place in range: a loop of its own.
  if (!checked_ && range_ != nullptr && axes_ == 1 && factors_.size() <= 2 &&
      (factors_[0].kind == Kind::Variable || factors_.back().kind == Kind::Variable))
    return variable_steps(sum, first, from, to);
  // The common shapes, a variable times at most two numbers, with their loops unrolled.
  switch (factors_.size()) {
    case 1: return checked_ ? steps<1, true>(sum, first, from, to) : steps<1, false>(sum, first, from, to);
    case 2: return checked_ ? steps<2, true>(sum, first, from, to) : steps<2, false>(sum, first, from, to);
    case 3: return checked_ ? steps<3, true>(sum, first, from, to) : steps<3, false>(sum, first, from, to);
    default: return steps<0, true>(sum, first, from, to);
  }
}

// ---------------------------------------------------------------------------------------------
// Sums of products over a grid.

std::unique_ptr<SumTemplate> SumTemplate::compile(ConversionProgram& program, Evaluator::NodeId root,
                                                  const TemplateAxes& axes) {
  const Evaluator& ev = program.evaluator();
  const Evaluator::Node& n = ev.node(root);
  if (n.op != Op::Add || !axes.usable()) return nullptr;
  auto t = std::make_unique<SumTemplate>();
  for (std::uint32_t j = 0; j < n.count; ++j) {
    std::unique_ptr<ProductTemplate> part = ProductTemplate::compile(program, axes, ev.child_id(n.first + j));
    if (part == nullptr) return nullptr;
    t->parts_.push_back(std::move(*part));
  }
  t->at_.resize(t->parts_.size() * ProductTemplate::kMostFactors);
  return t;
}

bool SumTemplate::view(std::span<const double> values, xf::FunctionView& out) {
  std::int64_t v[TemplateAxes::kMost];
  for (std::size_t a = 0; a < values.size(); ++a) v[a] = static_cast<std::int64_t>(values[a]);
  // Every place of every term first: nothing is recorded for an instance the general way makes.
  for (std::size_t k = 0; k < parts_.size(); ++k)
    if (!parts_[k].places<0, true, 0>(v, &at_[k * ProductTemplate::kMostFactors])) return false;
  // The terms in order, as the general way adds them to the sum.
  terms_.clear();
  xf::LinearSum sum(terms_);
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    const ProductTemplate& part = parts_[k];
    const ProductTemplate::Made made = part.product<0>(v, &at_[k * ProductTemplate::kMostFactors]);
    if (part.range_ == nullptr) {
      sum.add_constant(made.constant);
    } else {
      sum.add_single(made.has_term, made.id, made.coefficient, made.constant);
    }
  }
  sum.finish_in_place();
  out.form = sum.linear() ? xf::Function::Form::Linear : xf::Function::Form::Constant;
  out.constant = sum.constant();
  out.terms = terms_;
  out.function = nullptr;
  return true;
}

}  // namespace orv
