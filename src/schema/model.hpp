#pragma once
// Folder `schema/`: the placeholder schema of a problem (types, arrays, dependency order), the
// random data drawn from it, and Problem's methods for both (problem_py). Uses binding/, model/,
// generation/, interpreter/ and util/.
//
// The placeholder schema of a problem and the random instance data drawn from it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "binding/ref.hpp"
#include "generation/instance_data/hint.hpp"
#include "interpreter/instance_data/instance_data.hpp"
#include "model/problem.hpp"
#include "schema/placeholder_type.hpp"

namespace orv {

struct ProblemSchema {
  std::string version = "0";
  // Every placeholder the problem uses (those in shapes included), by name.
  std::map<std::string, PlaceholderType> inputs;
};

ProblemSchema problem_schema_new(const Problem& problem);
// {"version": "0", "inputs": {name: DataType or array dict}}.
py::Ref schema_into_py(const ProblemSchema& schema);

using HintMap = std::map<std::string, InstanceDataHint, std::less<>>;
using GeneratedData = std::map<std::string, InstanceDataValue>;

// Draws a value for every input, each after the placeholders its shape refers to, from one
// generator seeded with `seed` (or from the system's entropy). A name of `options` takes its
// hint from there, every other name the default hint.
ValueMap generate_random_instance_data(const std::map<std::string, PlaceholderType>& inputs,
                                       const InstanceDataHint& default_hint, const HintMap& options,
                                       std::optional<std::uint64_t> seed);

GeneratedData problem_random_instance_data(const Problem& problem, const InstanceDataHint& default_hint,
                                           const HintMap& options, std::optional<std::uint64_t> seed);

}  // namespace orv
