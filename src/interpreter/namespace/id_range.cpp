/*
 * Implements the interpreter's two id namespaces and their debug texts. Each decision variable
 * gets a contiguous block of ids, one per element, stored in a name-keyed map; `by_start_` also
 * lists the blocks in registration order so an id can be traced back to its variable and row-major
 * subscript. Each constraint gets a block of instance ids, with its forall values stored as plain
 * numbers, as general values, or as a grid of counting ranges. Registration checks for duplicates
 * and overflow before it changes anything, then advances `last_id_`. Lookups turn names and
 * subscripts into ids, ids back into subscripts, and build exchange-format messages.
 */
#include "interpreter/namespace/id_range.hpp"

#include <algorithm>
#include <limits>

#include "util/value_text.hpp"

namespace orv {

namespace {

// Marked noreturn so that callers such as decision_variable_by_id may end on a call to it without
// a return statement.
[[noreturn]] void fail(std::string text) { throw NamespaceError(std::move(text)); }

}  // namespace

const char* decision_var_kind_debug(DecisionVarKind kind) {
  switch (kind) {
    case DecisionVarKind::Binary: return "Binary";
    case DecisionVarKind::Integer: return "Integer";
    case DecisionVarKind::Continuous: return "Continuous";
    case DecisionVarKind::SemiInteger: return "SemiInteger";
    case DecisionVarKind::SemiContinuous: return "SemiContinuous";
  }
  // Reached only when the kind holds a value outside the five enumerators handled above.
  return "Binary";
}

std::string shape_debug(std::span<const Index> shape) { return "Shape(" + index_list_text(shape) + ")"; }
std::string subscript_debug(std::span<const Index> subscript) { return "Subscript(" + index_list_text(subscript) + ")"; }

std::string constraint_subscript_debug(const ConstraintSubscript& s) {
  std::string out = "ConstraintSubscript([";
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0) out += ", ";
    append_instance_data_debug(out, s[i]);
  }
  out += "])";
  return out;
}

std::string bound_debug(const VarBound& b) {
  return "Bound { lower: " + float_debug_text(b.lower) + ", upper: " + float_debug_text(b.upper) + " }";
}

std::string id_range_debug(const IdRange& r) {
  return "IdRange { range: " + std::to_string(r.start) + ".." + std::to_string(r.end) +
         ", kind: " + decision_var_kind_debug(r.kind) + ", shape: " + shape_debug(r.shape) + " }";
}

// ---------------------------------------------------------------------------------------------
// Decision variables.

const IdRange& DecisionVarNamespace::register_decision_variable(const std::string& name, std::vector<Index> shape,
                                                                DecisionVarKind kind) {
  // Checked first, so a refused name leaves the map, by_start_ and last_id_ untouched.
  if (id_ranges_.find(name) != id_ranges_.end()) fail("Decision variable '" + name + "' is already registered");
  // Element count is the product of the axis lengths, e.g. shape [2, 3] gives 6; a zero-length
  // axis gives 0 and an empty block.
  Index n = 1;
  for (Index len : shape) {
    // Tests the product against max/len before multiplying, so it cannot wrap; zero lengths are
    // skipped to avoid dividing by zero.
    if (len != 0 && n > std::numeric_limits<Index>::max() / len)
      fail("Decision variable '" + name + "' has too many elements: the product of " + shape_debug(shape) +
           " does not fit in 64 bits");
    n *= len;
  }
  // Written as a subtraction so the check itself cannot wrap: with last_id_ 6 and n 6 the block is
  // ids 6..11 and last_id_ becomes 12.
  if (n > std::numeric_limits<Index>::max() - last_id_)
    fail("Decision variable '" + name + "' has too many elements: its ids would pass the largest 64-bit id");
  auto [it, inserted] =
      id_ranges_.emplace(name, IdRange{last_id_, last_id_ + n, kind, std::move(shape), xf::ElementBounds(n)});
  // The pointer points into an unordered_map node. Such pointers stay valid across rehashing, and
  // nothing here erases entries.
  by_start_.emplace_back(last_id_, &*it);
  last_id_ += n;
  return it->second;
}

const IdRange* DecisionVarNamespace::try_find_id_range(std::string_view name) const {
  auto it = id_ranges_.find(name);
  return it == id_ranges_.end() ? nullptr : &it->second;
}

const IdRange& DecisionVarNamespace::find_id_range(std::string_view name) const {
  const IdRange* r = try_find_id_range(name);
  if (r == nullptr) fail("Unknown decision variable name '" + std::string(name) + "'");
  return *r;
}

Index DecisionVarNamespace::decision_variable_id_of(std::string_view name, std::span<const Index> subscript) const {
  const IdRange& r = find_id_range(name);
  if (!r.holds(subscript))
    fail("Subscript for decision variable '" + std::string(name) + "' out of range: " + subscript_debug(subscript) +
         " not in " + shape_debug(r.shape));
  return r.id_at(subscript);
}

// Inverts IdRange::id_at by peeling off the last axis first. With shape [2, 3], start 0 and id 5:
// 5 % 3 = 2 and rest 1, then 1 % 2 = 1, giving [1, 2]. An id outside the range returns early, so
// an empty block never reaches the modulo.
std::optional<std::vector<Index>> DecisionVarNamespace::subscript_of_id(const IdRange& range, Index id) {
  if (id < range.start || id >= range.end) return std::nullopt;
  Index rest = id - range.start;
  std::vector<Index> sub(range.shape.size());
  for (std::size_t k = range.shape.size(); k-- > 0;) {
    sub[k] = rest % range.shape[k];
    rest /= range.shape[k];
  }
  return sub;
}

IdRange* DecisionVarNamespace::try_find_id_range(std::string_view name) {
  auto it = id_ranges_.find(name);
  return it == id_ranges_.end() ? nullptr : &it->second;
}

namespace {

// Used when an element has no recorded bound: Binary is limited to 0..1, every other kind is
// unbounded both ways.
VarBound default_bound(DecisionVarKind kind) {
  if (kind == DecisionVarKind::Binary) return {0.0, 1.0};
  return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
}

}  // namespace

xf::DecisionVariable DecisionVarNamespace::build_vantor_decision_variable(Index id, const std::string& name,
                                                                          const IdRange& range,
                                                                          std::span<const Index> subscript) const {
  xf::DecisionVariable m;
  m.id = id;
  // The exchange-format kind code is the enum's integer value plus one; decision_variable_blocks
  // uses the same mapping.
  m.kind = static_cast<std::uint8_t>(static_cast<int>(range.kind) + 1);
  // A recorded bound replaces the kind's default.
  const VarBound* recorded = bound_of(range, id);
  const VarBound b = recorded != nullptr ? *recorded : default_bound(range.kind);
  m.bound = xf::Bound{b.lower, b.upper};
  m.name = name;
  m.subscripts.assign(subscript.begin(), subscript.end());
  return m;
}

// Each block's `bounds` points into this namespace's IdRange, so the blocks must not outlive it.
std::vector<xf::DecisionVariableBlock> DecisionVarNamespace::decision_variable_blocks() const {
  std::vector<xf::DecisionVariableBlock> out;
  out.reserve(by_start_.size());
  for (const auto& [start, entry] : by_start_) {
    const auto& [name, range] = *entry;
    xf::DecisionVariableBlock b;
    b.name = name;
    b.kind = static_cast<std::uint8_t>(static_cast<int>(range.kind) + 1);
    b.start = range.start;
    b.end = range.end;
    b.shape = range.shape;
    b.default_bound = default_bound(range.kind);
    b.bounds = &range.bounds;
    out.push_back(b);
  }
  return out;
}

xf::DecisionVariable DecisionVarNamespace::decision_variable_by_id(Index id) const {
  // The last block starting at or before `id` is the only one that can hold it (an empty
  // block shares its start with the block registered after it).
  auto it = std::upper_bound(by_start_.begin(), by_start_.end(), id,
                             [](Index v, const auto& entry) { return v < entry.first; });
  if (it != by_start_.begin()) {
    const auto& [name, range] = *std::prev(it)->second;
    // If the id is at or past the end of the found block, the result is empty and the call falls
    // through to the error.
    if (std::optional<std::vector<Index>> sub = subscript_of_id(range, id))
      return build_vantor_decision_variable(id, name, range, *sub);
  }
  // Also reached when no block starts at or before the id, for example before any variable is
  // registered.
  fail("Unknown decision variable ID " + std::to_string(id));
}

xf::DecisionVariable DecisionVarNamespace::decision_variable_by_name(std::string_view name,
                                                                     std::span<const Index> subscript) const {
  // Throws for an unknown name or an out-of-range subscript, so the lookup below always finds the
  // entry.
  Index id = decision_variable_id_of(name, subscript);
  auto it = id_ranges_.find(name);
  return build_vantor_decision_variable(id, it->first, it->second, subscript);
}

std::string DecisionVarNamespace::debug_text() const {
  std::string out = "Namespace { last_id: " + std::to_string(last_id_) + ", id_ranges: {";
  bool first = true;
  // Variables appear in hash-map order. The bounds below are listed in registration order through
  // by_start_, by global id.
  for (const auto& [name, range] : id_ranges_) {
    if (!first) out += ", ";
    first = false;
    append_debug_quoted(out, name);
    out += ": " + id_range_debug(range);
  }
  out += "}, bounds: {";
  first = true;
  for (const auto& [start, entry] : by_start_) {
    const IdRange& range = entry->second;
    range.bounds.for_each([&](Index k, const VarBound& bound) {
      if (!first) out += ", ";
      first = false;
      out += "DecisionVarId(" + std::to_string(range.start + k) + "): " + bound_debug(bound);
    });
  }
  out += "} }";
  return out;
}

// ---------------------------------------------------------------------------------------------
// Constraints.

std::vector<Index> ConstraintNamespace::register_constraint(const std::string& name,
                                                            std::vector<ConstraintSubscript> subscripts) {
  if (table_.find(name) != table_.end()) fail("Constraint '" + name + "' is already registered");
  // Each subscript is compared with the first one. front() is only called inside the loop, so an
  // empty list never calls it on an empty vector.
  for (const ConstraintSubscript& s : subscripts) {
    if (s.size() != subscripts.front().size())
      fail("Constraint '" + name + "' has given different sizes of subscripts; expected " +
           std::to_string(subscripts.front().size()) + ", but got " + std::to_string(s.size()) + " (" +
           constraint_subscript_debug(s) + ")");
  }
  const Index n = subscripts.size();
  // Width is zero when there are no instances. The values are then flattened instance after
  // instance, `width` per instance.
  const std::size_t width = subscripts.empty() ? 0 : subscripts.front().size();
  std::vector<InstanceDataValue> values;
  values.reserve(n * width);
  for (ConstraintSubscript& s : subscripts)
    for (InstanceDataValue& v : s) values.push_back(std::move(v));
  // The duplicate check is repeated there, but this function has already rejected a known name
  // before moving any values.
  const Index first = register_constraint_values(name, n, width, std::move(values));
  std::vector<Index> ids(n);
  // Instances get consecutive ids from `first`, in the order the subscripts were given.
  for (Index k = 0; k < n; ++k) ids[k] = first + k;
  return ids;
}

Index ConstraintNamespace::register_constraint_values(const std::string& name, std::size_t count, std::size_t width,
                                                      std::vector<InstanceDataValue> values) {
  if (table_.find(name) != table_.end()) fail("Constraint '" + name + "' is already registered");
  const Index first = last_id_;
  ConstraintEntry entry{first, first + count, width, {}, {}};
  // When every value is a number they are stored as doubles and `values` stays empty, which is
  // what all_scalars() tests. An empty list also takes this branch.
  if (std::all_of(values.begin(), values.end(), [](const InstanceDataValue& v) { return v.is_scalar(); })) {
    entry.scalars.reserve(values.size());
    for (const InstanceDataValue& v : values) entry.scalars.push_back(v.scalar());
    // Frees the moved-from buffer, since only the doubles are kept.
    values = {};
  } else {
    entry.values = std::move(values);
  }
  table_.emplace(name, std::move(entry));
  last_id_ += count;
  return first;
}

Index ConstraintNamespace::register_constraint_scalars(const std::string& name, std::size_t count, std::size_t width,
                                                       std::vector<double> values) {
  if (table_.find(name) != table_.end()) fail("Constraint '" + name + "' is already registered");
  const Index first = last_id_;
  // `values` must hold count * width numbers, since ConstraintEntry::scalar reads index instance *
  // width + k.
  table_.emplace(name, ConstraintEntry{first, first + count, width, std::move(values), {}});
  last_id_ += count;
  return first;
}

Index ConstraintNamespace::register_constraint_grid(const std::string& name, std::vector<ConstraintEntry::Axis> grid) {
  if (table_.find(name) != table_.end()) fail("Constraint '" + name + "' is already registered");
  // Instance count is the product of the axis counts. With counts 2 and 3 (strides 3 and 1) there
  // are 6 instances; instance 4 gets values first + (4/3)%2 = first+1 and first + (4/1)%3 =
  // first+1.
  Index count = 1;
  for (const ConstraintEntry::Axis& a : grid) count *= a.count;
  const Index first = last_id_;
  // The grid is the sixth member and width is the axis count. scalars and values stay empty, so
  // scalar() computes each value from the grid.
  ConstraintEntry entry{first, first + count, grid.size(), {}, {}, std::move(grid)};
  table_.emplace(name, std::move(entry));
  last_id_ += count;
  return first;
}

std::vector<std::pair<ConstraintSubscript, Index>> ConstraintNamespace::constraint_instances_of(
    std::string_view name) const {
  auto it = table_.find(name);
  if (it == table_.end()) fail("Unknown constraint name '" + std::string(name) + "'");
  const ConstraintEntry& e = it->second;
  std::vector<std::pair<ConstraintSubscript, Index>> out;
  // Every instance's values are rebuilt through subscript(), whichever of the three storage forms
  // the entry uses.
  const std::size_t n = e.end - e.start;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k)
    out.emplace_back(e.subscript(k), e.start + k);
  return out;
}

// Entries appear in hash-map order; each shows its id range and the values of all its instances.
std::string ConstraintNamespace::debug_text() const {
  std::string out = "ConstraintNamespace { last_id: " + std::to_string(last_id_) + ", table: {";
  bool first = true;
  for (const auto& [name, entry] : table_) {
    if (!first) out += ", ";
    first = false;
    append_debug_quoted(out, name);
    out += ": (" + std::to_string(entry.start) + ".." + std::to_string(entry.end) + ", [";
    for (std::size_t k = 0; k < entry.end - entry.start; ++k) {
      if (k > 0) out += ", ";
      out += constraint_subscript_debug(entry.subscript(k));
    }
    out += "])";
  }
  out += "} }";
  return out;
}

}  // namespace orv
