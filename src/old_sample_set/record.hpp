#pragma once
// Record: the solutions of one run of samples, per decision-variable name one value per
// sample, stored densely (an n-dimensional float array per sample) or sparsely (coordinate
// lists per sample), and how often each sample was observed.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "binding/object.hpp"
#include "binding/ref.hpp"

namespace orv::legacy {

// An n-dimensional float array: `data` holds the product of `shape` elements in row-major
// order (one element for zero axes).
struct NdArray {
  std::vector<std::uint64_t> shape;
  std::vector<double> data;
};

// The number of elements a shape holds: the product of its extents, 0 when one of them is 0;
// none when the product does not fit in 64 bits.
std::optional<std::uint64_t> shape_element_count(const std::vector<std::uint64_t>& shape);

// The sparse value of one variable in one sample: entry k of list d of `non_zero_indices` is
// the coordinate along axis d of the k-th stored element, whose value is
// `non_zero_values[k]`. Nothing checks that the three lists agree.
struct COOFormat {
  std::vector<std::vector<std::uint64_t>> non_zero_indices;
  std::vector<double> non_zero_values;
  std::vector<std::uint64_t> shape;
};

// Names in byte order, each once.
using SparseSolution = std::map<std::string, std::vector<COOFormat>>;
using DenseSolution = std::map<std::string, std::vector<NdArray>>;

// The variants in tag order: Sparse 0, Dense 1.
using Solution = std::variant<SparseSolution, DenseSolution>;

inline bool solution_is_dense(const Solution& s) { return s.index() == 1; }

struct Record {
  Solution solution;
  std::vector<std::uint64_t> num_occurrences;
};

extern constinit py::Class<Record> record_class;

// How dense samples are given: as NumPy arrays (the Python API), or as a sample set's JSON
// text decoded into Python values (nested lists of numbers, or {"v", "dim", "data"}).
enum class DenseSamples { Numpy, DecodedJson };

// A Python solution: a dict of name to a list of sparse tuples, or to a list of dense
// samples. TypeError when it is neither.
Solution solution_from_py(PyObject* value, DenseSamples dense = DenseSamples::Numpy);
py::Ref solution_into_py(const Solution& s);

// A copy of the record of a Python `Record`; the binding layer's TypeError otherwise.
Record extract_record(PyObject* obj);
py::Ref record_into_py(Record r);

// IndexError when a sparse entry does not fit its shape.
NdArray coo_to_dense(const COOFormat& c);
COOFormat dense_to_coo(const NdArray& a);
Record record_to_dense(const Record& r);
Record record_to_sparse(const Record& r);

bool record_eq(const Record& a, const Record& b);
void record_display(const Record& r, std::string& out);

py::Ref record_to_dict(const Record& r);
Record record_from_dict(PyObject* dict, DenseSamples dense = DenseSamples::Numpy);
py::Ref record_to_pandas(const Record& r);

std::string record_to_json(const Record& r);
Record record_from_json(std::string_view text);

}  // namespace orv::legacy
