#pragma once
// Evaluation: how a batch of samples scored against a model: energy and objective per
// sample, the violation of every constraint and the value of every penalty term per sample,
// and the forall index tuples of every constraint with the value of each of its expanded
// instances per sample.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "binding/object.hpp"
#include "binding/ref.hpp"

namespace orv::legacy {

// Names in byte order, each once.
using ValuesByName = std::map<std::string, std::vector<double>>;
using IndexListsByName = std::map<std::string, std::vector<std::vector<std::uint64_t>>>;

// Nothing ties the fields together: lists may have any lengths and the maps any names.
struct Evaluation {
  std::vector<double> energy;
  std::vector<double> objective;
  ValuesByName constraint_violations;
  IndexListsByName constraint_forall;  // entry k of a list is the index tuple of instance k
  std::vector<ValuesByName> constraint_values;  // one map per sample
  ValuesByName penalty;
};

extern constinit py::Class<Evaluation> evaluation_class;

// A copy of the record of a Python `Evaluation`; the binding layer's TypeError otherwise.
Evaluation extract_evaluation(PyObject* obj);
py::Ref evaluation_into_py(Evaluation e);
inline Evaluation clone_evaluation(const Evaluation& e) { return e; }

bool evaluation_eq(const Evaluation& a, const Evaluation& b);
// The short text (without constraint_forall and constraint_values) and the full one.
void evaluation_display(const Evaluation& e, std::string& out);
void evaluation_repr(const Evaluation& e, std::string& out);

py::Ref evaluation_to_dict(const Evaluation& e);
Evaluation evaluation_from_dict(PyObject* dict);
py::Ref evaluation_to_pandas(const Evaluation& e);

}  // namespace orv::legacy
