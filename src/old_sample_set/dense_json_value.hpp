#pragma once
// Dense samples as a sample set's JSON text gives them back once decoded into Python values:
// `to_json` writes a NumPy array as nested lists of numbers (a bare number for zero axes), and
// a record's own JSON form writes it as {"v": 1, "dim": [...], "data": [...]}.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "old_sample_set/record.hpp"

namespace orv::legacy {

// A float64 array read from decoded JSON: nested lists of equal lengths per level holding
// numbers, or the versioned object. None for anything else (ragged lists, booleans, null,
// strings, other objects); no Python error is left set.
std::optional<NdArray> nd_array_from_json_value(PyObject* value);

}  // namespace orv::legacy
