#include "interpreter/conversion/constraint.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "exchange_format/encode.hpp"
#include "interpreter/conversion/forall_values.hpp"
#include "interpreter/conversion/function.hpp"
#include "interpreter/conversion/linear_template.hpp"
#include "interpreter/conversion/product_template.hpp"
#include "model/expression/builders.hpp"
#include "util/value_text.hpp"

namespace orv {

namespace {

// The forall entries in an order where an entry whose set is another element comes after
// that element's entry (positions into the forall list).
std::vector<std::size_t> schedule(const Interpreter& interp, const ForallList& forall) {
  std::vector<std::size_t> pending(forall.size());
  for (std::size_t k = 0; k < forall.size(); ++k) pending[k] = k;
  std::vector<std::size_t> ordered;
  ordered.reserve(forall.size());
  auto available = [&](const std::string& name) {
    if (interp.element_stack.find(name) != interp.element_stack.end()) return true;
    for (std::size_t k : ordered)
      if (forall[k].element.name == name) return true;
    return false;
  };
  while (!pending.empty()) {
    bool moved = false;
    for (std::size_t pos = 0; pos < pending.size();) {
      const BelongTo& set = forall[pending[pos]].element.belong_to;
      if (set.kind() != BelongTo::Kind::Element || available(set.element().name)) {
        ordered.push_back(pending[pos]);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(pos));
        moved = true;
      } else {
        ++pos;
      }
    }
    if (!moved) eval_fail("Unbound element '" + forall[pending.front()].element.name + "' is used in forall");
  }
  return ordered;
}

// One constraint's instances over its forall list: each assignment of the forall elements is
// registered in the constraint namespace and its function converted.
class ConstraintInstances {
 public:
  ConstraintInstances(Interpreter& interp, const Constraint& c, std::vector<xf::LinearTerm>* terms = nullptr)
      : interp_(interp), c_(c), ev_(interp.instance_data), conv_(interp, ev_, terms),
        function_(c.sense == ConstraintSense::GreaterThanEqual ? expression_sub(c.right, c.left)
                                                                : expression_sub(c.left, c.right)) {}

  // Hands each instance to `sink`, or with `out` given encodes it there as an instance entry.
  void run(const std::function<void(const xf::Constraint&)>& sink, xf::ByteBuffer* out = nullptr) {
    out_ = out;
    const std::uint8_t equality = static_cast<std::uint8_t>(
        c_.sense == ConstraintSense::Equal ? xf::Equality::EqualToZero : xf::Equality::LessThanOrEqualToZero);
    const std::size_t n = c_.forall.size();
    if (n == 0) {
      std::vector<ConstraintSubscript> one(1);
      const Index id = interp_.constraint_namespace.register_constraint(c_.name, std::move(one)).front();
      const Evaluator::NodeId root = conv_.compile(function_);
      ev_.load_bindings(interp_.element_stack);
      xf::Constraint m;
      m.id = id;
      m.name = c_.name;
      m.equality = equality;
      if (out_ != nullptr) {
        // Encoded straight from the converter's terms.
        xf::Function other;
        const xf::FunctionView view = conv_.convert_view(root, other);
        ev_.store_bindings(interp_.element_stack);
        writer_.start(m.equality, m.parameters, m.name);
        writer_.append(*out_, m.id, &view, {});
        return;
      }
      m.function = conv_.convert(root);
      ev_.store_bindings(interp_.element_stack);
      sink(m);
      return;
    }

    order_ = schedule(interp_, c_.forall);
    // Everything is compiled before anything is evaluated.
    slots_.resize(n);
    domains_.resize(n);
    conditions_.assign(n, std::nullopt);
    for (std::size_t k = 0; k < n; ++k) {
      const ConditionalIndex& entry = c_.forall[k];
      slots_[k] = ev_.slot(entry.element.name);
      domains_[k] = ev_.compile_domain(entry.element);
      if (entry.condition) conditions_[k] = ev_.compile_condition(*entry.condition);
    }
    const Evaluator::NodeId root = conv_.compile(function_);
    ev_.load_bindings(interp_.element_stack);

    const bool filtered = std::any_of(conditions_.begin(), conditions_.end(), [](const auto& c) { return c.has_value(); });
    const bool fixed = std::all_of(domains_.begin(), domains_.end(), [&](auto d) { return ev_.is_fixed_range(d); });
    Index first_id = 0;
    // Nested loops over fixed ranges, nothing filtered: the instances are every combination,
    // registered as the ranges alone.
    std::optional<std::size_t> grid;
    if (!filtered && fixed) grid = register_grid(first_id);
    const std::size_t kept = grid ? *grid : register_assignments(first_id, filtered);
    // The values are read back from the namespace, which keeps them compactly.
    const ConstraintEntry& entry = *interp_.constraint_namespace.find(c_.name);
    convert_instances(entry, first_id, kept, equality, root, sink);
    ev_.store_bindings(interp_.element_stack);
  }

 private:
  // Every combination of the fixed ranges, registered as a grid; returns the number of
  // instances, none when there are more than 64 bits can count. Each range is evaluated as
  // nested loops would first reach it: an inner one only when every outer one has a value.
  std::optional<std::size_t> register_grid(Index& first_id) {
    const std::size_t n = c_.forall.size();
    std::vector<ConstraintEntry::Axis> grid(n);
    Index count = 1;
    bool overflow = false;
    for (std::size_t depth = 0; depth < n && count > 0; ++depth) {
      const std::size_t k = order_[depth];
      const Evaluator::Domain dom = ev_.eval_domain(domains_[k]);
      grid[k].first = dom.start();
      grid[k].count = dom.size();
      overflow = overflow || (dom.size() != 0 && count > std::numeric_limits<Index>::max() / dom.size());
      count *= dom.size();
    }
    if (overflow) return std::nullopt;
    if (count == 0) {
      first_id = interp_.constraint_namespace.register_constraint_scalars(c_.name, 0, n, {});
      return 0;
    }
    Index stride = 1;
    for (std::size_t depth = n; depth-- > 0;) {
      grid[order_[depth]].stride = stride;
      stride *= grid[order_[depth]].count;
    }
    first_id = interp_.constraint_namespace.register_constraint_grid(c_.name, std::move(grid));
    return static_cast<std::size_t>(count);
  }

  // Every assignment, values in forall-list order, then the filter (when some entry has a
  // condition); registers those that pass and returns their number.
  std::size_t register_assignments(Index& first_id, bool filtered) {
    const std::size_t n = c_.forall.size();
    current_.resize(n);
    enumerate(0);
    const std::size_t total = (scalar_mode_ ? scalars_.size() : values_.size()) / n;
    // Without conditions every assignment is kept.
    std::size_t kept = filtered ? 0 : total;
    for (std::size_t a = 0; filtered && a < total; ++a) {
      for (std::size_t k = 0; k < n; ++k) {
        if (scalar_mode_) {
          ev_.bind_scalar(slots_[k], scalars_[a * n + k]);
        } else {
          ev_.bind(slots_[k], values_[a * n + k]);
        }
      }
      bool pass = true;
      for (std::size_t k = 0; k < n && pass; ++k)
        if (conditions_[k]) pass = ev_.eval_condition(*conditions_[k]);
      for (std::size_t k = 0; k < n; ++k) ev_.unbind(slots_[k]);
      if (!pass) continue;
      if (kept != a) {
        for (std::size_t k = 0; k < n; ++k) {
          if (scalar_mode_) {
            scalars_[kept * n + k] = scalars_[a * n + k];
          } else {
            values_[kept * n + k] = std::move(values_[a * n + k]);
          }
        }
      }
      ++kept;
    }
    if (scalar_mode_) {
      scalars_.resize(kept * n);
      first_id = interp_.constraint_namespace.register_constraint_scalars(c_.name, kept, n, std::move(scalars_));
    } else {
      values_.resize(kept * n);
      first_id = interp_.constraint_namespace.register_constraint_values(c_.name, kept, n, std::move(values_));
    }
    scalars_ = {};
    values_ = {};
    return kept;
  }

  // Converts and hands over every registered instance.
  void convert_instances(const ConstraintEntry& entry, Index first_id, std::size_t kept, std::uint8_t equality,
                         Evaluator::NodeId root, const std::function<void(const xf::Constraint&)>& sink) {
    const std::size_t n = c_.forall.size();
    // One message, refilled for every instance: its texts and lists keep their capacity.
    xf::Constraint m;
    m.equality = equality;
    m.name = c_.name;
    m.parameters.resize(n);
    for (std::size_t k = 0; k < n; ++k) m.parameters[k].first = "forall." + c_.forall[k].element.name;
    const bool all_scalars = entry.all_scalars();
    if (out_ != nullptr) {
      writer_.start(m.equality, m.parameters, m.name);
      if (all_scalars && !entry.grid.empty()) return encode_grid_instances(entry, first_id, kept, root);
    }
    xf::Function other;  // a result above the linear form
    std::string encoded;  // an instance's forall fields, encoded
    std::vector<xf::EncodedForallValue> fields(n);
    // The text of a number, and its encoded fields, are kept while the number stays (outer
    // loops change rarely).
    std::vector<std::uint64_t> text_of(n, 0);
    std::vector<std::uint8_t> has_text(n, 0);
    std::vector<std::string> parameter_of(n), subscript_of(n);
    for (std::size_t a = 0; a < kept; ++a) {
      m.id = first_id + a;
      bool scalars = true;
      m.subscripts.clear();
      for (std::size_t k = 0; k < n; ++k) {
        std::string& json = m.parameters[k].second;
        if (all_scalars) {
          const double v = entry.scalar(a, k);
          const auto bits = std::bit_cast<std::uint64_t>(v);
          if (!has_text[k] || text_of[k] != bits) {
            json.clear();
            append_json_number(json, v);
            text_of[k] = bits;
            has_text[k] = 1;
            if (out_ != nullptr) {
              parameter_of[k].clear();
              writer_.encode_parameter(k, json, parameter_of[k]);
              subscript_of[k].clear();
              xf::ConstraintEntryWriter::encode_subscript(forall_subscript(v), subscript_of[k]);
              fields[k] = xf::EncodedForallValue{parameter_of[k], subscript_of[k]};
            }
          }
          ev_.bind_scalar(slots_[k], v);
          m.subscripts.push_back(forall_subscript(v));
        } else {
          json.clear();
          const InstanceDataValue v = entry.value(a, k);
          write_instance_data_json(v, json);
          ev_.bind(slots_[k], v);
          scalars = scalars && v.is_scalar();
        }
      }
      if (!all_scalars && scalars)
        for (std::size_t k = 0; k < n; ++k) m.subscripts.push_back(forall_subscript(entry.value(a, k).scalar()));
      if (out_ != nullptr) {
        // Encoded straight from the converter's terms.
        const xf::FunctionView view = conv_.convert_view(root, other);
        for (std::size_t k = 0; k < n; ++k) ev_.unbind(slots_[k]);
        if (!all_scalars) writer_.encode_forall(m.parameters, m.subscripts, encoded, fields);
        writer_.append(*out_, m.id, &view, fields);
        continue;
      }
      if (!m.function) m.function.emplace();
      conv_.convert_into(root, *m.function);
      for (std::size_t k = 0; k < n; ++k) ev_.unbind(slots_[k]);
      sink(m);
    }
  }

  // The instances over a grid, encoded: the values are counted up like nested loops, innermost
  // first, and each value's forall fields are encoded once. The first instance is converted
  // the general way and shows whether a template makes the others: a linear function with
  // fixed coefficients, else a sum of products whose numbers may come from data.
  void encode_grid_instances(const ConstraintEntry& entry, Index first_id, std::size_t kept, Evaluator::NodeId root) {
    const std::size_t n = c_.forall.size();
    GridForallValues forall;
    for (std::size_t k = 0; k < n; ++k) forall.add_axis(writer_, entry.grid[k].first, entry.grid[k].count);
    std::vector<Index> position(n, 0);
    std::vector<double> values(n, 0.0);
    std::vector<xf::EncodedForallValue> fields(n);
    xf::Function other;  // a result above the linear form
    std::unique_ptr<LinearTemplate> linear;
    std::unique_ptr<SumTemplate> sum;
    // A template that reads no values from the slots needs no bindings.
    bool bare = false;
    for (std::size_t a = 0; a < kept; ++a) {
      for (std::size_t k = 0; k < n; ++k) {
        values[k] = static_cast<double>(entry.grid[k].first + position[k]);
        fields[k] = forall.at(k, position[k]);
      }
      bool bound = !bare;
      if (bound)
        for (std::size_t k = 0; k < n; ++k) ev_.bind_scalar(slots_[k], values[k]);
      for (std::size_t depth = n; depth-- > 0;) {
        const std::size_t k = order_[depth];
        if (++position[k] < entry.grid[k].count) break;
        position[k] = 0;
      }
      xf::FunctionView view;
      const bool made = linear != nullptr ? linear->view(values, view) : sum != nullptr && sum->view(values, view);
      if (!made) {
        if (!bound)
          for (std::size_t k = 0; k < n; ++k) ev_.bind_scalar(slots_[k], values[k]);
        bound = true;
        view = conv_.convert_view(root, other);
        if (a == 0) {
          std::vector<double> lo, hi;
          if (grid_box(entry, lo, hi)) {
            const TemplateAxes axes{slots_, lo, hi};
            linear = LinearTemplate::compile(conv_.program(), root, axes, values, view);
            if (linear == nullptr) sum = SumTemplate::compile(conv_.program(), root, axes);
          }
          // A sum template reads the values alone, never the slots.
          bare = (linear != nullptr && !linear->reads_bindings()) || sum != nullptr;
        }
      }
      if (bound)
        for (std::size_t k = 0; k < n; ++k) ev_.unbind(slots_[k]);
      writer_.append(*out_, first_id + a, &view, fields);
    }
  }

  // The least and the greatest value of every forall entry over the grid; false when some
  // entry takes no value or more than 64 bits can count.
  bool grid_box(const ConstraintEntry& entry, std::vector<double>& lo, std::vector<double>& hi) const {
    const std::size_t n = c_.forall.size();
    lo.resize(n);
    hi.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const ConstraintEntry::Axis& axis = entry.grid[k];
      if (axis.count == 0 || axis.first + (axis.count - 1) < axis.first) return false;
      lo[k] = static_cast<double>(axis.first);
      hi[k] = static_cast<double>(axis.first + (axis.count - 1));
    }
    return true;
  }

  // The assignments of the scheduled entries from position `depth` on, the outer loop first.
  void enumerate(std::size_t depth) {
    // One level per forall entry, as many as the constraint has.
    ev_.check_depth();
    if (depth == order_.size()) {
      if (scalar_mode_) {
        bool scalars = true;
        for (const InstanceDataValue& v : current_) scalars = scalars && v.is_scalar();
        if (scalars) {
          for (const InstanceDataValue& v : current_) scalars_.push_back(v.scalar());
          return;
        }
        // The first value that is not a number: every assignment is kept as values from now.
        values_.reserve(scalars_.size() + current_.size());
        for (double d : scalars_) values_.emplace_back(d);
        scalars_ = {};
        scalar_mode_ = false;
      }
      values_.insert(values_.end(), current_.begin(), current_.end());
      return;
    }
    const std::size_t k = order_[depth];
    const Evaluator::Domain dom = ev_.eval_domain(domains_[k]);
    for (Index i = 0; i < dom.size(); ++i) {
      ev_.bind_domain_value(slots_[k], dom, i);
      current_[k] = ev_.bound_value(slots_[k]);
      enumerate(depth + 1);
      ev_.unbind(slots_[k]);
    }
  }

  Interpreter& interp_;
  const Constraint& c_;
  xf::ByteBuffer* out_ = nullptr;
  xf::ConstraintEntryWriter writer_;  // the instances share name and keys
  Evaluator ev_;
  FunctionConverter conv_;
  Expression function_;
  std::vector<std::size_t> order_;
  std::vector<Evaluator::SlotId> slots_;
  std::vector<Evaluator::DomainId> domains_;
  std::vector<std::optional<Evaluator::CondId>> conditions_;
  std::vector<InstanceDataValue> current_;
  // Assignment after assignment, forall-list order: as numbers while every value is one.
  bool scalar_mode_ = true;
  std::vector<double> scalars_;
  std::vector<InstanceDataValue> values_;
};

}  // namespace

void eval_constraint_instances(Interpreter& interpreter, const Constraint& constraint,
                               const std::function<void(const xf::Constraint&)>& sink) {
  ConstraintInstances(interpreter, constraint).run(sink);
}

void encode_constraint_instances(Interpreter& interpreter, const Constraint& constraint, xf::ByteBuffer& out,
                                 std::vector<xf::LinearTerm>* terms) {
  ConstraintInstances(interpreter, constraint, terms).run(nullptr, &out);
}

std::vector<xf::Constraint> eval_constraint_instances(Interpreter& interpreter, const Constraint& constraint) {
  std::vector<xf::Constraint> out;
  eval_constraint_instances(interpreter, constraint, [&](const xf::Constraint& m) {
    xf::Constraint copy;
    copy.id = m.id;
    copy.equality = m.equality;
    copy.parameters = m.parameters;
    copy.name = m.name;
    copy.subscripts = m.subscripts;
    copy.function = std::move(const_cast<xf::Constraint&>(m).function);
    out.push_back(std::move(copy));
  });
  return out;
}

}  // namespace orv
