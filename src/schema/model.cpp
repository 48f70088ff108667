/*
 * Builds the schema of a problem from the placeholders it uses and draws random instance data from
 * that schema. generate_random_instance_data numbers the inputs in name order and orders them with
 * a DependencyGraph, so that each shape's placeholders come first. It draws every value into one
 * Interpreter, whose data so far are used to evaluate later shape entries.
 * problem_random_instance_data chains the schema and the draw and returns the values keyed by
 * name.
 */
#include "schema/model.hpp"

#include <unordered_map>
#include <vector>

#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "generation/instance_data/random.hpp"
#include "interpreter/interpreter.hpp"
#include "model/expression/walk/placeholders.hpp"
#include "schema/dependency_graph.hpp"
#include "util/value_text.hpp"

namespace orv {

ProblemSchema problem_schema_new(const Problem& problem) {
  PlaceholderMap used;
  problem_used_placeholders(problem, used);
  ProblemSchema schema;
  // The end hint only speeds insertion when names arrive in ascending order; the map's contents do
  // not depend on it.
  for (const auto& [name, p] : used) schema.inputs.emplace_hint(schema.inputs.end(), name, placeholder_type_from_placeholder(p));
  return schema;
}

py::Ref schema_into_py(const ProblemSchema& schema) {
  py::Ref dict = py::Ref::check(PyDict_New());
  py::Ref version = py::from_string(schema.version);
  py::check(PyDict_SetItemString(dict.get(), "version", version.get()));
  py::Ref inputs = py::Ref::check(PyDict_New());
  for (const auto& [name, type] : schema.inputs) {
    py::Ref key = py::from_string(name);
    py::Ref value = placeholder_type_into_py(type);
    py::check(PyDict_SetItem(inputs.get(), key.get(), value.get()));
  }
  py::check(PyDict_SetItemString(dict.get(), "inputs", inputs.get()));
  return dict;
}

namespace {

using Input = std::map<std::string, PlaceholderType>::const_iterator;

[[noreturn]] void no_shape(const std::string& name) {
  std::string m = "Placeholder ";
  append_debug_quoted(m, name);
  m += ": no shape is given!";
  raise(ErrorKind::ValueError, std::move(m));
}

// Nodes in name order; an edge from every placeholder a shape entry refers to.
DependencyGraph dependency_graph(const std::vector<Input>& nodes) {
  // These views point into the keys of the inputs map, which stay valid for as long as that map
  // does.
  std::unordered_map<std::string_view, std::uint32_t> index;
  index.reserve(nodes.size());
  for (std::uint32_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i]->first, i);
  DependencyGraph graph(nodes.size());
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    const PlaceholderType& type = nodes[i]->second;
    if (type.kind == PlaceholderType::Kind::Scalar) continue;
    // An array without a declared shape fails here with ValueError, before any value is drawn; the
    // generator below dereferences the shape relying on this check.
    if (!type.array.shape) no_shape(nodes[i]->first);
    for (const std::optional<Expression>& entry : *type.array.shape) {
      if (!entry) continue;
      PlaceholderMap refs;
      collect_expr_placeholders(*entry, refs);
      for (const auto& [name, p] : refs) {
        auto it = index.find(name);
        // A name that is not among the nodes adds no edge. A shape that refers to its own
        // placeholder adds a self-loop, which topological_order reports as a cycle.
        if (it != index.end()) graph.add_edge(it->second, i);
      }
    }
  }
  return graph;
}

// The length of each axis: drawn where the shape leaves it open, else the shape entry's
// value under the data generated so far.
std::vector<Dimension> evaluate_shape_dimension(const std::vector<std::optional<Expression>>& shape,
                                                Interpreter& context) {
  std::vector<Dimension> dims;
  dims.reserve(shape.size());
  for (const std::optional<Expression>& entry : shape) {
    if (!entry) {
      // A default Dimension leaves the length open, for the generator to draw.
      dims.emplace_back();
    } else {
      // Example: with N drawn as 11.0, a shape entry N gives 11; an entry that evaluates to 2.5
      // raises ModelingError.
      dims.emplace_back(exact_integer_from_float(eval_scalar_expr(context, *entry)));
    }
  }
  return dims;
}

}  // namespace

ValueMap generate_random_instance_data(const std::map<std::string, PlaceholderType>& inputs,
                                       const InstanceDataHint& default_hint, const HintMap& options,
                                       std::optional<std::uint64_t> seed) {
  std::vector<Input> nodes;
  nodes.reserve(inputs.size());
  for (auto it = inputs.begin(); it != inputs.end(); ++it) nodes.push_back(it);
  const std::vector<std::uint32_t> order = dependency_graph(nodes).topological_order();

  // One generator serves all inputs, so the same seed with the same inputs and hints repeats the
  // same draws.
  Xoshiro256 rng = seed ? seed_generator_from_u64(*seed) : seed_generator_from_entropy();
  Interpreter context;
  context.instance_data.reserve(nodes.size());
  for (std::uint32_t i : order) {
    const auto& [name, type] = *nodes[i];
    auto hint_it = options.find(name);
    // A hint in options whose name is not an input is never looked up.
    const InstanceDataHint& hint = hint_it != options.end() ? hint_it->second : default_hint;
    std::vector<Dimension> dims;
    if (type.kind != PlaceholderType::Kind::Scalar) dims = evaluate_shape_dimension(*type.array.shape, context);
    const bool integer =
        (type.kind == PlaceholderType::Kind::Scalar ? type.scalar : type.array.element) == DataType::Integer;
    const bool jagged = type.kind == PlaceholderType::Kind::JaggedArray;
    // Storing the value in the interpreter makes it visible to the shape entries of later inputs.
    context.instance_data.insert_or_assign(name, random_placeholder_value(rng, integer, dims, jagged, hint, name));
  }
  return std::move(context.instance_data);
}

GeneratedData problem_random_instance_data(const Problem& problem, const InstanceDataHint& default_hint,
                                           const HintMap& options, std::optional<std::uint64_t> seed) {
  const ProblemSchema schema = problem_schema_new(problem);
  ValueMap data = generate_random_instance_data(schema.inputs, default_hint, options, seed);
  GeneratedData out;
  for (auto& [name, value] : data) out.emplace(name, std::move(value));
  return out;
}

}  // namespace orv
