#pragma once
// The interpreter's namespaces: decision-variable ids and constraint-instance ids.
//
// Every registered decision variable owns a contiguous block of ids, one per element of its
// shape in row-major order; every expanded constraint a contiguous block of ids, one per
// instance, with the forall values of each. Namespaces only grow.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error/eval_error.hpp"
#include "exchange_format/element_bounds.hpp"
#include "exchange_format/messages.hpp"
#include "interpreter/instance_data/instance_data.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// Recorded bounds of one decision-variable element (the exchange format's record, so that the
// instance encodes them without a copy).
using VarBound = xf::Bound;

// The ids start..end-1 of one decision variable, its kind and its shape, with the bounds
// recorded for its elements (by id - start).
struct IdRange {
  Index start = 0;
  Index end = 0;
  DecisionVarKind kind = DecisionVarKind::Binary;
  std::vector<Index> shape;
  xf::ElementBounds bounds;

  // Whether `subscript` names an element: one index per axis, each below its length.
  bool holds(std::span<const Index> subscript) const {
    bool fits = subscript.size() == shape.size();
    for (std::size_t k = 0; k < subscript.size() && fits; ++k) fits = subscript[k] < shape[k];
    return fits;
  }
  // The id of the element at a subscript that holds() accepts. Row-major; cannot wrap: every
  // index is below its axis and the block fits in 64 bits.
  Index id_at(std::span<const Index> subscript) const {
    Index offset = 0;
    for (std::size_t k = 0; k < subscript.size(); ++k) offset = offset * shape[k] + subscript[k];
    return start + offset;
  }
};

// Errors of the namespaces; their texts are raised as InterpreterError.
class NamespaceError : public EvalError {
 public:
  using EvalError::EvalError;
};

class DecisionVarNamespace {
 public:
  // The next id to hand out, which is the number of ids handed out.
  Index last_id() const { return last_id_; }

  // Gives `name` the next block of ids. "Decision variable '<name>' is already registered"
  // for a known name; a shape with more elements than 64-bit ids can number is refused.
  const IdRange& register_decision_variable(const std::string& name, std::vector<Index> shape, DecisionVarKind kind);
  // "Unknown decision variable name '<name>'".
  const IdRange& find_id_range(std::string_view name) const;
  const IdRange* try_find_id_range(std::string_view name) const;
  IdRange* try_find_id_range(std::string_view name);
  // The id of one element; unknown name or "Subscript for decision variable ... out of range".
  Index decision_variable_id_of(std::string_view name, std::span<const Index> subscript) const;
  // The subscript of an id inside a range; none outside it.
  static std::optional<std::vector<Index>> subscript_of_id(const IdRange& range, Index id);

  // Exchange-format messages of one element; "Unknown decision variable ID <id>".
  xf::DecisionVariable decision_variable_by_id(Index id) const;
  xf::DecisionVariable decision_variable_by_name(std::string_view name, std::span<const Index> subscript) const;
  xf::DecisionVariable build_vantor_decision_variable(Index id, const std::string& name, const IdRange& range,
                                                      std::span<const Index> subscript) const;

  // Records (replacing) the evaluated bounds of one element of `range`.
  static void record_bound(IdRange& range, Index id, VarBound bound) { range.bounds.record(id - range.start, bound); }
  static const VarBound* bound_of(const IdRange& range, Index id) { return range.bounds.find(id - range.start); }

  // Every registered id, variable by variable in the order of registration, ids ascending
  // within one: one block per variable, a view of this namespace.
  std::vector<xf::DecisionVariableBlock> decision_variable_blocks() const;

  // "Namespace { last_id: 6, id_ranges: {...}, bounds: {...} }".
  std::string debug_text() const;

 private:
  Index last_id_ = 0;
  std::unordered_map<std::string, IdRange, NameHash, std::equal_to<>> id_ranges_;
  // (start, entry) in registration order, which is ascending start: finds an id's variable.
  std::vector<std::pair<Index, const std::pair<const std::string, IdRange>*>> by_start_;
};

// The forall values of one constraint instance, in forall order.
using ConstraintSubscript = std::vector<InstanceDataValue>;

struct ConstraintEntry {
  Index start = 0;
  Index end = 0;
  // The forall values of every instance, instance after instance in id order, `width` each:
  // as numbers when every value is a number, else as values. When the instances are every
  // combination of counting ranges (the forall values of nested loops), the ranges alone.
  std::size_t width = 0;
  std::vector<double> scalars;
  std::vector<InstanceDataValue> values;
  // Of each forall entry: its first value, how many values it takes, and how many instances
  // pass between two of its values (the instances after one loop step).
  struct Axis {
    Index first = 0;
    Index count = 0;
    Index stride = 0;
  };
  std::vector<Axis> grid;

  bool all_scalars() const { return values.empty(); }
  double scalar(std::size_t instance, std::size_t k) const {
    if (!grid.empty()) {
      const Axis& g = grid[k];
      return static_cast<double>(g.first + (instance / g.stride) % g.count);
    }
    return scalars[instance * width + k];
  }
  InstanceDataValue value(std::size_t instance, std::size_t k) const {
    return all_scalars() ? InstanceDataValue(scalar(instance, k)) : values[instance * width + k];
  }
  ConstraintSubscript subscript(std::size_t instance) const {
    ConstraintSubscript s;
    s.reserve(width);
    for (std::size_t k = 0; k < width; ++k) s.push_back(value(instance, k));
    return s;
  }
};

class ConstraintNamespace {
 public:
  Index last_id() const { return last_id_; }

  // Gives `name` one id per instance; "Constraint '<name>' is already registered", or the
  // subscript-size error when the value lists differ in length.
  std::vector<Index> register_constraint(const std::string& name, std::vector<ConstraintSubscript> subscripts);
  // The same for `count` instances of `width` values each, given back to back; returns the
  // first id.
  Index register_constraint_values(const std::string& name, std::size_t count, std::size_t width,
                                   std::vector<InstanceDataValue> values);
  Index register_constraint_scalars(const std::string& name, std::size_t count, std::size_t width,
                                    std::vector<double> values);
  // Instances whose values are every combination of counting ranges (grid.size() values each,
  // none empty): as many as the product of the counts.
  Index register_constraint_grid(const std::string& name, std::vector<ConstraintEntry::Axis> grid);
  const ConstraintEntry* find(std::string_view name) const {
    auto it = table_.find(name);
    return it == table_.end() ? nullptr : &it->second;
  }
  // (values, id) of every instance in id order; "Unknown constraint name '<name>'".
  std::vector<std::pair<ConstraintSubscript, Index>> constraint_instances_of(std::string_view name) const;

  // "ConstraintNamespace { last_id: 2, table: {...} }".
  std::string debug_text() const;

 private:
  Index last_id_ = 0;
  std::unordered_map<std::string, ConstraintEntry, NameHash, std::equal_to<>> table_;
};

// "Shape([2, 3])", "Subscript([1, 0])", "ConstraintSubscript([Scalar(0.0)])",
// "Bound { lower: 0.0, upper: 1.0 }", "IdRange { range: 0..6, kind: Binary, shape: ... }".
std::string shape_debug(std::span<const Index> shape);
std::string subscript_debug(std::span<const Index> subscript);
std::string constraint_subscript_debug(const ConstraintSubscript& s);
std::string bound_debug(const VarBound& b);
std::string id_range_debug(const IdRange& r);

// Text that names a decision variable kind in debug texts ("Binary", ...).
const char* decision_var_kind_debug(DecisionVarKind kind);

}  // namespace orv
