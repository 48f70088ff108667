#pragma once
// Sparse values: index tuples (TupleKey) mapped to floats (TupleMap), the variable kinds
// (VarType) and the values of one variable (SparseVarValues), with their Python classes.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/object.hpp"
#include "binding/ref.hpp"

namespace orv::exp {

// One index per axis; empty for the one entry of a scalar. Ordered lexicographically, a
// proper prefix first.
using TupleKey = std::vector<std::uint64_t>;

struct TupleKeyHash {
  std::size_t operator()(const TupleKey& k) const noexcept;
};

using TupleMap = std::unordered_map<TupleKey, double, TupleKeyHash>;

enum class VarType : std::uint8_t { Continuous = 0, Integer = 1, Binary = 2 };

struct SparseVarValues {
  std::string name;
  TupleMap values;
  std::vector<std::uint64_t> shape;
  VarType var_type = VarType::Continuous;
};

extern py::Class<VarType> var_type_class;
extern py::Class<SparseVarValues> sparse_var_values_class;

// "CONTINUOUS", "INTEGER", "BINARY".
const char* var_type_name(VarType t);

bool tuple_map_eq(const TupleMap& a, const TupleMap& b);
bool sparse_var_values_eq(const SparseVarValues& a, const SparseVarValues& b);

// Python conversions.
TupleKey tuple_key_from_py(PyObject* o);
py::Ref tuple_key_into_py(std::span<const std::uint64_t> key);
TupleMap tuple_map_from_py(PyObject* o);
// tuple_map_from_py for a field of a class: failures become "failed to extract field TupleMap.0".
TupleMap tuple_map_field_from_py(PyObject* o);
py::Ref tuple_map_into_py(const TupleMap& m);
VarType extract_var_type(PyObject* o);
SparseVarValues extract_sparse_var_values(PyObject* o);
py::Ref var_type_into_py(VarType t);
py::Ref sparse_var_values_into_py(SparseVarValues v);

// Text forms.
// "" for (), "3," for (3,), "0, 1" for (0, 1): the inside of Python's tuple notation.
void append_tuple_key_text(std::string& out, std::span<const std::uint64_t> key);
// The entries sorted by key, "(0, 1): 2, (1,): 1.5", wrapped in braces.
void append_tuple_map_text(std::string& out, const TupleMap& m);
void sparse_var_values_display(std::string& out, const SparseVarValues& v);
void var_type_display(std::string& out, VarType t);
// "TupleKey([0, 2])".
std::string tuple_key_debug(std::span<const std::uint64_t> key);

// Dictionary form: an index as a tuple of ints; sparse values as a list of (index, float)
// pairs; and their readers (association lists only).
py::Ref write_index_tuple(std::span<const std::uint64_t> sizes);
py::Ref write_tuple_map(const TupleMap& m);
TupleKey deserialize_py_tuple_key(PyObject* v);
std::pair<TupleKey, double> deserialize_py_tuple_map_entry(PyObject* v);
TupleMap deserialize_py_tuple_map(PyObject* v);
VarType var_type_from_name(std::string_view name);
VarType deserialize_py_var_type(PyObject* v);

}  // namespace orv::exp
