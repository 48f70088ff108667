/*
 * Implements the Record operations and the Python `Record` class. A solution maps each variable
 * name to a list of samples, held either sparse (coordinate lists) or dense (flat row-major float
 * arrays), together with per-sample occurrence counts. Python input is read by trying a sparse
 * reading first and a dense one second; any failure other than running out of memory abandons a
 * reading, so a value both readings accept, such as an empty dict, ends up sparse. Conversion
 * between the two forms, equality, Python-style text, and dict and pandas output are free
 * functions. The Python methods and properties near the end only parse arguments, borrow the
 * stored Record and call them.
 */
#include "old_sample_set/record.hpp"

#include <limits>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "old_sample_set/dense_json_value.hpp"
#include "old_sample_set/frame.hpp"
#include "old_sample_set/numpy.hpp"
#include "old_sample_set/text.hpp"
#include "util/memory_capacity.hpp"
#include "util/stack_guard.hpp"
#include "util/value_text.hpp"

namespace orv::legacy {

// The Python type `Record` in module `orvalis`, with the constructor signature and docstring users
// see; extract_record, record_into_py, the comparison slot and both registrars all refer to this
// one object.
constinit py::Class<Record> record_class{
    "Record", "orvalis", "(solution, num_occurrences)",
    "A class for representing a record.\n"
    "\n"
    "There are two types of solutions that can be given; dense solutions and sparse solutions.\n"
    "A dense solution is a dict whose key is a variable name and the value is a list of numpy.ndarray.\n"
    "A sparse solution is a dict whose key is a variable name and the value is a list of tuples with three "
    "elements,\n"
    "where the first element is a list of indices, the second element is a list of non-zero values, and the third "
    "element is a shape of the array.\n"
    "The length of the list of solutions must be the same as the length of the list of num_occurrences.\n"
    "Each index of the list of solutions corresponds to the same index of the list of non-zero values.\n"
    "\n"
    "As an example, consider the following solutions:\n"
    "\n"
    "```text\n"
    "{\n"
    "    \"x\": [\n"
    "        np.array([[0.0, 1.0, 0.0], [2.0, 0.0, 3.0]]),\n"
    "        np.array([[1.0, 0.0, 0.0], [2.0, 3.0, 4.0]]),\n"
    "    ],\n"
    "    \"y\": [\n"
    "        np.array([0.0, 0.0, 1.0]),\n"
    "        np.array([0.0, 1.0, 0.0]),\n"
    "    ],\n"
    "}\n"
    "```\n"
    "\n"
    "This is a dense solution. The corresponding sparse solution is as follows:\n"
    "\n"
    "```text\n"
    "{\n"
    "    \"x\": [\n"
    "        (([0, 1, 1], [1, 0, 2]), [1.0, 2.0, 3.0], (2, 3)),\n"
    "        (([0, 1, 1, 1], [0, 0, 1, 2]), [1.0, 2.0, 3.0, 4.0], (2, 3)),\n"
    "    ],\n"
    "    \"y\": [\n"
    "        (([2],), [1.0], (3,)),\n"
    "        (([1],), [1.0], (3,)),\n"
    "    ],\n"
    "}\n"
    "```\n"
    "\n"
    "Attributes\n"
    "-----------\n"
    "- `solution` (`Union[Dict[str, List[numpy.ndarray]], Dict[str, List[Tuple[List[int], List[float], "
    "Tuple[int, ...]]]]]`): A solution.\n"
    "- `num_occurrences` (`List[int]`): A list of the number of occurrences in which the solution is observed."};

namespace {

// Shared by two failures: the per-sample failure that abandons a reading, and the TypeError raised
// once both the sparse and the dense reading have failed.
constexpr const char* kSolutionError =
    "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray or "
    "Tuple[List[List[int]], List[int|float], Tuple[int,..]].";

// ---------------------------------------------------------------------------------------------
// Reading Python values.

COOFormat coo_parts_from_py(PyObject* indices, PyObject* values, PyObject* shape) {
  // Each part is converted on its own: indices as one unsigned list per axis, values as floats,
  // shape as unsigned; a failing conversion throws out of here and is caught by attempt.
  COOFormat c;
  c.non_zero_indices = py::to_vec_of<std::vector<std::uint64_t>>(indices, py::to_u64_vec);
  c.non_zero_values = py::to_vec_of<double>(values, py::to_f64);
  c.shape = py::to_u64_vec(shape);
  return c;
}

// A sample as (indices, values, shape): a tuple of three, or a sequence of three lists.
std::optional<COOFormat> coo_from_py(PyObject* o) {
  // A 3-tuple is taken as sparse at once, without checking its items' types; e.g. (([2],), [1.0],
  // (3,)) gives indices [[2]], values [1.0] and shape [3].
  if (PyTuple_Check(o) && PyTuple_GET_SIZE(o) == 3)
    return coo_parts_from_py(PyTuple_GET_ITEM(o, 0), PyTuple_GET_ITEM(o, 1), PyTuple_GET_ITEM(o, 2));
  // Strings are Python sequences but never a sample, and a non-sequence such as a float cannot
  // hold three parts either.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
  // A known length other than three settles it without walking the items (dense arrays).
  Py_ssize_t len = PySequence_Size(o);
  // A negative size means the sequence reports no length; the pending Python error is cleared so
  // that the walk below decides instead.
  if (len < 0) {
    PyErr_Clear();
  } else if (len != 3) {
    return std::nullopt;
  }
  // When the length was not known beforehand, only the walked items show whether there are three.
  std::vector<py::Ref> items = py::to_vec(o);
  if (items.size() != 3) return std::nullopt;
  // Every part must be a list, so a NumPy array with three rows (whose items are arrays) or a list
  // of three numbers is refused here and left to the dense reading.
  for (const py::Ref& item : items)
    if (!PyList_Check(item.get())) return std::nullopt;
  return coo_parts_from_py(items[0].get(), items[1].get(), items[2].get());
}

// Runs one reading of a solution; a failure of any kind but memory abandons it.
template <class F>
auto attempt(F&& read) -> decltype(read()) {
  // MemoryError of either kind is rethrown because running out of memory says nothing about the
  // value's form; any other Error or Python error only means this reading does not fit, and
  // exceptions of other types are not caught.
  try {
    return read();
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::MemoryError) throw;
  } catch (const py::PythonError& e) {
    if (e.matches(PyExc_MemoryError)) throw;
  }
  return std::nullopt;
}

// One reading of a solution: every name's samples read by `read_sample`, which gives none
// for a sample of another form.
template <class Map, class T>
std::optional<Map> solution_map_from_py(PyObject* value, std::optional<T> (*read_sample)(PyObject*)) {
  // A non-dict is refused without an exception, so solution_from_py moves on to the next reading
  // and finally raises its TypeError.
  return attempt([&]() -> std::optional<Map> {
    if (!PyDict_Check(value)) return std::nullopt;
    Map s;
    // Every list must be readable entirely in the one form; a single sample of another form
    // discards the whole reading, so one Solution never mixes sparse and dense samples.
    for (auto& [key, list] : dict_items(value)) {
      std::string name = py::to_string(key.get());
      std::vector<T> samples = py::to_vec_of<T>(list.get(), [&](PyObject* item) {
        std::optional<T> sample = read_sample(item);
        if (!sample) type_error(kSolutionError);  // abandons this reading
        return std::move(*sample);
      });
      // If two keys yield the same string, the later one's samples replace the earlier ones.
      s.insert_or_assign(std::move(name), std::move(samples));
    }
    return s;
  });
}

std::optional<SparseSolution> sparse_from_py(PyObject* value) {
  // An empty dict, or names with only empty lists, succeed here, so such values always become
  // sparse solutions.
  return solution_map_from_py<SparseSolution>(value, coo_from_py);
}

std::optional<DenseSolution> dense_from_py(PyObject* value, DenseSamples form) {
  // Picks the dense sample reader: NumPy arrays for the Python API, or decoded JSON values when a
  // record comes from sample-set JSON text.
  return solution_map_from_py<DenseSolution>(
      value, form == DenseSamples::Numpy ? nd_array_from_numpy : nd_array_from_json_value);
}

// ---------------------------------------------------------------------------------------------
// Python values.

py::Ref u64_list_into_py(const std::vector<std::uint64_t>& v) {
  // Index and count lists become Python lists of ints, sized up front and filled slot by slot.
  py::Ref list = py::new_list(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) py::list_set(list, k, py::from_u64(v[k]));
  return list;
}

py::Ref f64_list_into_py(const std::vector<double>& v) {
  py::Ref list = py::new_list(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) py::list_set(list, k, py::from_f64(v[k]));
  return list;
}

// Shapes become tuples, so a shape of [3] comes out as (3,), as in the class docstring.
py::Ref u64_tuple_into_py(const std::vector<std::uint64_t>& v) {
  py::Ref t = py::new_tuple(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) py::tuple_set(t, k, py::from_u64(v[k]));
  return t;
}

py::Ref coo_into_py(const COOFormat& c) {
  // One inner list per axis, packed into a tuple; the whole sample becomes (tuple of index lists,
  // value list, shape tuple), the 3-tuple layout coo_from_py reads back.
  py::Ref indices = py::new_tuple(c.non_zero_indices.size());
  for (std::size_t d = 0; d < c.non_zero_indices.size(); ++d)
    py::tuple_set(indices, d, u64_list_into_py(c.non_zero_indices[d]));
  py::Ref t = py::new_tuple(3);
  py::tuple_set(t, 0, std::move(indices));
  py::tuple_set(t, 1, f64_list_into_py(c.non_zero_values));
  py::tuple_set(t, 2, u64_tuple_into_py(c.shape));
  return t;
}

// The samples of one name in their Python form.
template <class T>
py::Ref samples_into_py(const std::vector<T>& samples) {
  py::Ref list = py::new_list(samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    // Chosen at compile time: dense samples become NumPy arrays, sparse ones become tuples.
    if constexpr (std::is_same_v<T, NdArray>) {
      py::list_set(list, k, nd_array_to_numpy(samples[k]));
    } else {
      py::list_set(list, k, coo_into_py(samples[k]));
    }
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// Text form.

std::string index_text(const std::vector<std::uint64_t>& v) {
  // Formats values like a Python list, e.g. [0, 1, 1]; also used for num_occurrences and for
  // positions in error messages.
  std::string s = "[";
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0) s += ", ";
    s += std::to_string(v[k]);
  }
  return s + "]";
}

void write_coo_text(std::string& out, const COOFormat& c) {
  // Writes the sample as a Python tuple literal, e.g. (([2],), [1.0], (3,)) for one value at
  // position 2 of a 3-vector.
  out += "((";
  for (std::size_t d = 0; d < c.non_zero_indices.size(); ++d) {
    if (d > 0) out += ", ";
    out += index_text(c.non_zero_indices[d]);
  }
  // A one-axis tuple needs a trailing comma to read as a tuple in Python syntax, so ([2]) becomes
  // ([2],).
  if (c.non_zero_indices.size() == 1) out.push_back(',');
  out += "), [";
  for (std::size_t k = 0; k < c.non_zero_values.size(); ++k) {
    if (k > 0) out += ", ";
    append_float_debug_text(out, c.non_zero_values[k]);
  }
  out += "], (";
  for (std::size_t k = 0; k < c.shape.size(); ++k) {
    if (k > 0) out += ", ";
    out += std::to_string(c.shape[k]);
  }
  // The same rule applies to a one-axis shape: (3,) rather than (3).
  if (c.shape.size() == 1) out.push_back(',');
  out += "))";
}

// Writes the items 0..len-1 separated by `sep`; beyond `limit` only the first and the last
// limit/2 with "..." between them.
template <class F>
void write_with_overflow(std::string& out, std::size_t len, std::size_t limit, const std::string& sep, F&& item) {
  // Empty input writes nothing, not even a separator; the caller's brackets then give [].
  if (len == 0) return;
  if (len <= limit) {
    item(0);
    for (std::size_t k = 1; k < len; ++k) {
      out += sep;
      item(k);
    }
    return;
  }
  // Example: limit 11 and len 20 give edge 5, so items 0 to 4, then "...", then items 15 to 19;
  // limit 6 gives three items at each end.
  const std::size_t edge = limit / 2;
  item(0);
  for (std::size_t k = 1; k < edge; ++k) {
    out += sep;
    item(k);
  }
  out += sep;
  out += "...";
  for (std::size_t k = len - edge; k < len; ++k) {
    out += sep;
    item(k);
  }
}

// Recursive writer of one dense array as nested bracket text. `strides[d]` is the flat distance
// between consecutive indices on axis d, and the `offset` passed down is the flat start of the
// current sub-array.
struct DenseText {
  const NdArray& a;
  std::vector<std::size_t> strides;
  bool no_limit;
  std::string& out;

  // Unless no_limit is set, the two innermost levels show up to 11 items and outer levels up to 6;
  // e.g. a 3-D array gets 6 on its first axis and 11 on the other two.
  std::size_t limit(std::size_t depth) const {
    if (no_limit) return std::numeric_limits<std::size_t>::max();
    return a.shape.size() - depth - 1 <= 1 ? 11 : 6;
  }

  void write(std::size_t depth, std::size_t offset) {
    // Recursion depth equals the number of axes, which the input decides, so the stack is checked
    // at every level.
    check_stack();
    const std::size_t nd = a.shape.size();
    const std::size_t len = static_cast<std::size_t>(a.shape[depth]);
    out.push_back('[');
    // On the last axis the elements are contiguous, so element k is data[offset + k].
    if (depth + 1 == nd) {
      write_with_overflow(out, len, limit(depth), ", ", [&](std::size_t k) { append_plain_float(out, a.data[offset + k]); });
    } else {
      // Between sub-arrays this writes a comma and a newline, one extra blank line per axis below
      // the next level, and depth+1 spaces of indent. For a 3-D array the outer separator is a
      // comma, two newlines and one space; the middle one is a comma, one newline and two spaces.
      const std::string sep = ",\n" + std::string(nd - depth - 2, '\n') + std::string(depth + 1, ' ');
      // Sub-array k of this axis starts strides[depth] elements after sub-array k-1.
      write_with_overflow(out, len, limit(depth), sep, [&](std::size_t k) { write(depth + 1, offset + k * strides[depth]); });
    }
    out.push_back(']');
  }
};

void write_dense_text(std::string& out, const NdArray& a) {
  const std::size_t nd = a.shape.size();
  // A zero-axis array is a scalar and is written bare; it reads as 0.0 when no data is stored.
  if (nd == 0) {
    append_plain_float(out, a.data.empty() ? 0.0 : a.data[0]);
    return;
  }
  // Any zero extent means no elements, written as nd opening then nd closing brackets, e.g. shape
  // (2, 0) gives [[]]; this also keeps the recursion from reaching a zero-length axis.
  for (std::uint64_t n : a.shape) {
    if (n == 0) {
      out.append(nd, '[');
      out.append(nd, ']');
      return;
    }
  }
  // Arrays with fewer than 500 elements are written in full; larger ones are abbreviated through
  // limit().
  DenseText t{a, std::vector<std::size_t>(nd, 1), a.data.size() < 500, out};
  // Row-major strides, built from the last axis inward: shape (2, 3, 4) gives strides [12, 4, 1].
  for (std::size_t k = nd - 1; k > 0; --k) t.strides[k - 1] = t.strides[k] * static_cast<std::size_t>(a.shape[k]);
  t.write(0, 0);
}

// Positions in error messages use the same list format as indices.
std::string position_text(const std::vector<std::uint64_t>& v) { return index_text(v); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Record operations.

Solution solution_from_py(PyObject* value, DenseSamples dense) {
  // Sparse is tried before dense, so a value both readings accept, such as {} or {"x": []},
  // becomes a sparse solution.
  if (auto s = sparse_from_py(value)) return Solution(std::in_place_index<0>, std::move(*s));
  if (auto d = dense_from_py(value, dense)) return Solution(std::in_place_index<1>, std::move(*d));
  // Reached only when both readings failed for a reason other than memory.
  raise(ErrorKind::TypeError, kSolutionError);
}

py::Ref solution_into_py(const Solution& s) {
  // Names come out in the map's byte order, whichever form the solution has.
  py::Ref d = new_dict();
  std::visit([&](const auto& map) {
    for (const auto& [name, samples] : map) dict_set(d, std::string_view(name), samples_into_py(samples));
  }, s);
  return d;
}

Record extract_record(PyObject* obj) { return py::extract(obj, record_class); }
py::Ref record_into_py(Record r) { return py::new_object(record_class, std::move(r)); }

std::optional<std::uint64_t> shape_element_count(const std::vector<std::uint64_t>& shape) {
  // An empty shape gives 1, the single element of a scalar.
  std::uint64_t n = 1;
  bool overflow = false;
  for (std::uint64_t d : shape) {
    if (d == 0) return 0;
    // Overflow is remembered rather than returned at once, so a later zero extent still yields 0:
    // shape [2^40, 2^40, 0] gives 0, while [2^40, 2^40] gives none.
    overflow = __builtin_mul_overflow(n, d, &n) || overflow;
  }
  if (overflow) return std::nullopt;
  return n;
}

NdArray coo_to_dense(const COOFormat& c) {
  NdArray a;
  a.shape = c.shape;
  // Every element starts at 0.0; only the listed entries are overwritten below.
  a.data.assign(dense_element_count("The dense form of a sparse sample", c.shape, sizeof(double)), 0.0);
  // For a scalar only the first value is used, and the index lists are not consulted.
  if (c.shape.empty()) {
    if (!c.non_zero_values.empty()) a.data[0] = c.non_zero_values[0];
    return a;
  }
  const std::size_t nd = c.shape.size();
  std::vector<std::uint64_t> position;
  // Value k takes its coordinate from entry k of each axis list; index entries beyond the number
  // of values are never read.
  for (std::size_t k = 0; k < c.non_zero_values.size(); ++k) {
    position.clear();
    for (const auto& list : c.non_zero_indices) {
      // An axis list shorter than the value list raises IndexError, naming that list's length and
      // the missing index.
      if (k >= list.size())
        raise(ErrorKind::IndexError, "index out of bounds: the len is " + std::to_string(list.size()) +
                                         " but the index is " + std::to_string(k));
      position.push_back(list[k]);
    }
    // The position must have one coordinate per axis, each within its extent; otherwise the
    // IndexError below shows both the position and the shape.
    bool fits = position.size() == nd;
    std::size_t offset = 0;
    for (std::size_t d = 0; fits && d < nd; ++d) {
      if (position[d] >= c.shape[d]) {
        fits = false;
      } else {
        // Row-major flattening: shape (2, 3) and position (1, 2) give offset 0*3+1 = 1, then 1*3+2
        // = 5.
        offset = offset * static_cast<std::size_t>(c.shape[d]) + static_cast<std::size_t>(position[d]);
      }
    }
    if (!fits)
      raise(ErrorKind::IndexError, "Failed to get a mutable reference to the array at " + position_text(position) +
                                       ". This might be caused by the shape mismatch. shape: " +
                                       position_text(c.shape));
    // A position listed twice keeps the later value.
    a.data[offset] = c.non_zero_values[k];
  }
  return a;
}

COOFormat dense_to_coo(const NdArray& a) {
  COOFormat c;
  const std::size_t nd = a.shape.size();
  // One index list per axis even when nothing is non-zero, so an all-zero 2x3 array gives indices
  // [[], []], values [] and shape [2, 3].
  c.non_zero_indices.resize(nd);
  c.shape = a.shape;
  std::vector<std::uint64_t> index(nd, 0);
  for (std::size_t k = 0; k < a.data.size(); ++k) {
    // Only values equal to 0.0 are dropped; -0.0 compares equal and is dropped too, while NaN is
    // kept.
    if (a.data[k] != 0.0) {
      for (std::size_t d = 0; d < nd; ++d) c.non_zero_indices[d].push_back(index[d]);
      c.non_zero_values.push_back(a.data[k]);
    }
    // The next position in row-major order.
    for (std::size_t d = nd; d > 0; --d) {
      // Odometer step: bump the last axis and carry into earlier ones on reaching an extent. For
      // shape (2, 3), data [0,1,0,2,0,3] gives indices [[0,1,1],[1,0,2]] and values [1,2,3], the
      // docstring's example.
      if (++index[d - 1] < a.shape[d - 1]) break;
      index[d - 1] = 0;
    }
  }
  return c;
}

Record record_to_dense(const Record& r) {
  // A sparse record is converted sample by sample; a dense one is returned as a plain copy.
  if (const auto* sparse = std::get_if<0>(&r.solution)) {
    DenseSolution dense;
    for (const auto& [name, samples] : *sparse) {
      std::vector<NdArray> arrays;
      arrays.reserve(samples.size());
      for (const COOFormat& c : samples) arrays.push_back(coo_to_dense(c));
      dense.emplace(name, std::move(arrays));
    }
    // Counts are copied unchanged; only the solution changes form.
    return Record{Solution(std::in_place_index<1>, std::move(dense)), r.num_occurrences};
  }
  return r;
}

Record record_to_sparse(const Record& r) {
  // A dense record is converted array by array; a sparse one is returned as a plain copy.
  if (const auto* dense = std::get_if<1>(&r.solution)) {
    SparseSolution sparse;
    for (const auto& [name, samples] : *dense) {
      std::vector<COOFormat> coos;
      coos.reserve(samples.size());
      for (const NdArray& a : samples) coos.push_back(dense_to_coo(a));
      sparse.emplace(name, std::move(coos));
    }
    return Record{Solution(std::in_place_index<0>, std::move(sparse)), r.num_occurrences};
  }
  return r;
}

namespace {

// Exact element comparison: a NaN anywhere makes two samples unequal, while 0.0 and -0.0 count as
// equal.
bool sample_eq(const NdArray& a, const NdArray& b) { return a.shape == b.shape && a.data == b.data; }
bool sample_eq(const COOFormat& a, const COOFormat& b) {
  return a.non_zero_indices == b.non_zero_indices && a.non_zero_values == b.non_zero_values && a.shape == b.shape;
}

template <class Map>
bool solution_map_eq(const Map& a, const Map& b) {
  if (a.size() != b.size()) return false;
  // Both maps are sorted by name and have the same size, so walking them in step pairs entries by
  // rank; the first differing name or sample count ends the comparison.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.size() != j->second.size()) return false;
    for (std::size_t k = 0; k < i->second.size(); ++k)
      if (!sample_eq(i->second[k], j->second[k])) return false;
  }
  return true;
}

}  // namespace

bool record_eq(const Record& a, const Record& b) {
  // A sparse and a dense record are unequal even when they hold the same values; to compare across
  // forms, convert one side first.
  if (a.solution.index() != b.solution.index()) return false;
  const bool same = a.solution.index() == 0 ? solution_map_eq(std::get<0>(a.solution), std::get<0>(b.solution))
                                             : solution_map_eq(std::get<1>(a.solution), std::get<1>(b.solution));
  return same && a.num_occurrences == b.num_occurrences;
}

void record_display(const Record& r, std::string& out) {
  // Produces Record(solution={'x': [...]}, num_occurrences=[...]), with samples written as nested
  // brackets when dense or as tuple literals when sparse.
  out += "Record(solution={";
  bool first = true;
  std::visit([&](const auto& map) {
    for (const auto& [name, samples] : map) {
      if (!first) out += ", ";
      first = false;
      out += "'" + name + "': [";
      for (std::size_t k = 0; k < samples.size(); ++k) {
        if (k > 0) out += ", ";
        // Picks the writer at compile time from the sample type of the visited map.
        if constexpr (std::is_same_v<std::decay_t<decltype(samples[k])>, NdArray>) {
          write_dense_text(out, samples[k]);
        } else {
          write_coo_text(out, samples[k]);
        }
      }
      out += "]";
    }
  }, r.solution);
  out += "}, num_occurrences=" + index_text(r.num_occurrences) + ")";
}

py::Ref record_to_dict(const Record& r) {
  py::Ref d = new_dict();
  // The solution takes the same Python form as the `solution` property returns.
  dict_set(d, "solution", solution_into_py(r.solution));
  dict_set(d, "num_occurrences", u64_list_into_py(r.num_occurrences));
  return d;
}

Record record_from_dict(PyObject* dict, DenseSamples dense) {
  Record r;
  // A missing key leaves its default: the variant's first alternative (an empty sparse solution)
  // and empty counts. Other keys are ignored.
  if (py::Ref s = dict_get(dict, "solution")) r.solution = solution_from_py(s.get(), dense);
  if (py::Ref n = dict_get(dict, "num_occurrences")) r.num_occurrences = py::to_u64_vec(n.get());
  return r;
}

py::Ref record_to_pandas(const Record& r) {
  py::Ref columns = new_dict();
  std::visit([&](const auto& map) {
    // One column per name, called solution[name] and holding that name's sample list, plus a
    // num_occurrences column.
    for (const auto& [name, samples] : map) dict_set(columns, "solution[" + name + "]", samples_into_py(samples));
  }, r.solution);
  dict_set(columns, "num_occurrences", u64_list_into_py(r.num_occurrences));
  // pandas is imported only when this method runs.
  py::Ref pandas = py::Ref::check(PyImport_ImportModule("pandas"));
  py::Ref frame = py::Ref::check(PyObject_GetAttrString(pandas.get(), "DataFrame"));
  py::Ref from_dict = py::Ref::check(PyObject_GetAttrString(frame.get(), "from_dict"));
  // DataFrame.from_dict on a dict of lists makes each key a column, with one row per sample.
  return py::Ref::check(PyObject_CallOneArg(from_dict.get(), columns.get()));
}

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

std::vector<std::uint64_t> num_occurrences_arg(PyObject* value) {
  return py::convert_arg("num_occurrences", [&] { return py::to_u64_vec(value); });
}
Solution solution_arg(PyObject* value) {
  // Python arguments always use the NumPy form of dense samples.
  return py::convert_arg("solution", [&] { return solution_from_py(value); });
}

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("solution"), py::required("num_occurrences")};
  // Both parameters are required, by position or by keyword; the solution is converted before the
  // counts.
  auto a = py::parse_new("Record.__new__", params, args, kwargs);
  Record r;
  r.solution = solution_arg(a[0]);
  r.num_occurrences = num_occurrences_arg(a[1]);
  return py::new_instance<Record>(type, std::move(r));
}

py::Ref get_solution(PyObject* self) { return solution_into_py(py::borrow<Record>(self)->solution); }
py::Ref get_num_occurrences(PyObject* self) { return u64_list_into_py(py::borrow<Record>(self)->num_occurrences); }

void set_solution(PyObject* self, PyObject* value) {
  // Conversion happens before the record is borrowed for writing, so a refused value raises with
  // the old solution still in place.
  Solution s = solution_arg(value);
  py::borrow_mut<Record>(self)->solution = std::move(s);
}
void set_num_occurrences(PyObject* self, PyObject* value) {
  // As with the solution, a refused value leaves the old counts untouched.
  std::vector<std::uint64_t> n = num_occurrences_arg(value);
  py::borrow_mut<Record>(self)->num_occurrences = std::move(n);
}

py::Ref text(PyObject* self) {
  std::string out;
  // Builds the text used by both text slots of the class.
  record_display(*py::borrow<Record>(self), out);
  return py::from_string(out);
}

py::Ref is_dense(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Record.is_dense", nargs, kwnames);
  // Dense means the variant holds its second alternative; is_sparse returns the exact negation.
  return py::boolean(solution_is_dense(py::borrow<Record>(self)->solution));
}

py::Ref is_sparse(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Record.is_sparse", nargs, kwnames);
  return py::boolean(!solution_is_dense(py::borrow<Record>(self)->solution));
}

py::Ref to_dense(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Record.to_dense", nargs, kwnames);
  // Always returns a new Record object: a converted copy, or a plain copy when the solution is
  // already dense.
  return record_into_py(record_to_dense(*py::borrow<Record>(self)));
}

py::Ref to_sparse(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Record.to_sparse", nargs, kwnames);
  return record_into_py(record_to_sparse(*py::borrow<Record>(self)));
}

// One table feeds both method pairs: to_dict and from_dict go through record_to_dict and
// record_from_dict with NumPy dense samples, and to_json and from_json through the JSON text
// functions.
constexpr DictJsonForms<Record> forms{"Record.to_dict",
                                      "Record.from_dict",
                                      &record_into_py,
                                      &record_to_dict,
                                      [](PyObject* dict) { return record_from_dict(dict); },
                                      "Record.to_json",
                                      "Record.from_json",
                                      &record_to_json,
                                      &record_from_json};

using Forms = DictJsonMethods<Record, forms>;

py::Ref to_pandas(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Record.to_pandas", nargs, kwnames);
  return record_to_pandas(*py::borrow<Record>(self));
}

// The class's methods (from_dict and from_json static), its two read-write properties, and its
// slots: `text` for both text slots, record_eq for comparison and construct for object creation.
const py::MemberBlock block{
    {py::method_def<&Forms::to_dict>("to_dict",
                                     "to_dict($self)\n--\n\n"
                                     "Convert into a dict.\n"
                                     "\n"
                                     "Returns\n"
                                     "--------\n"
                                     "`dict`: A dict whose keys are \"solution\" and \"num_occurrences\"."),
     py::method_def<&Forms::from_dict>("from_dict",
                                       "from_dict(dict)\n--\n\n"
                                       "Create a Record object from the given dict.\n"
                                       "\n"
                                       "If a key is not \"solution\" or \"num_occurrences\", the value is ignored.\n"
                                       "\n"
                                       "Args\n"
                                       "-----\n"
                                       "`dict` (`dict`): A dict.\n"
                                       "\n"
                                       "Returns\n"
                                       "--------\n"
                                       "`Record`: A `Record` object.",
                                       METH_STATIC),
     py::method_def<&to_pandas>("to_pandas",
                                "to_pandas($self)\n--\n\n"
                                "Convert into a pandas DataFrame.\n"
                                "\n"
                                "Returns\n"
                                "--------\n"
                                "`pandas.DataFrame`: A pandas DataFrame."),
     py::method_def<&is_dense>("is_dense",
                               "is_dense($self)\n--\n\n"
                               "Return true if the solution is dense.\n"
                               "\n"
                               "Returns\n"
                               "--------\n"
                               "`bool`: `True` if the solution is dense."),
     py::method_def<&is_sparse>("is_sparse",
                                "is_sparse($self)\n--\n\n"
                                "Return true if the solution is sparse.\n"
                                "\n"
                                "Returns\n"
                                "--------\n"
                                "`bool`: `True` if the solution is sparse."),
     py::method_def<&to_dense>("to_dense",
                               "to_dense($self)\n--\n\n"
                               "Return a `Record` object whose solution is dense.\n"
                               "\n"
                               "If the solution is already dense, the solution is not converted.\n"
                               "\n"
                               "Returns\n"
                               "--------\n"
                               "`Record`: A `Record` object."),
     py::method_def<&to_sparse>("to_sparse",
                                "to_sparse($self)\n--\n\n"
                                "Return a `Record` object whose solution is sparse.\n"
                                "\n"
                                "If the solution is already sparse, the solution is not converted.\n"
                                "\n"
                                "Returns\n"
                                "--------\n"
                                "`Record`: A `Record` object."),
     py::method_def<&Forms::to_json>("to_json",
                                     "to_json($self)\n--\n\n"
                                     "Serialize the `Record` object into a JSON string.\n"
                                     "\n"
                                     "Returns\n"
                                     "--------\n"
                                     "`str`: A JSON string."),
     py::method_def<&Forms::from_json>("from_json",
                                       "from_json(json)\n--\n\n"
                                       "Create a `Record` object from the JSON string.\n"
                                       "\n"
                                       "Args\n"
                                       "-----\n"
                                       "`json` (`str`): A JSON string.\n"
                                       "\n"
                                       "Returns\n"
                                       "--------\n"
                                       "`Record`: A `Record` object.",
                                       METH_STATIC)},
    {py::GetSet{"solution", &py::getter_slot<&get_solution>, &py::setter_slot<&set_solution>},
     py::GetSet{"num_occurrences", &py::getter_slot<&get_num_occurrences>, &py::setter_slot<&set_num_occurrences>}},
    frame_slots<&text, &text, &compare<Record, record_class, &record_eq>>(reinterpret_cast<void*>(&py::new_slot<&construct>)),
    {}};
// Attaches the member block to record_class and registers the class in the main module at its
// fixed place in the class order.
py::BlockRegistrar block_registrar(record_class, block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(43), record_class);

}  // namespace

}  // namespace orv::legacy
