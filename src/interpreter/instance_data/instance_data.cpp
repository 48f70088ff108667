/*
 * Works on instance data values of three kinds (scalar, dense array, jagged array). It builds
 * dense arrays with row-major strides, counts axes, and reads a value as a single number. It
 * indexes values fully or partially, gives lengths along an axis, and gives the entries an element
 * loops over. It turns rectangular jagged trees into dense arrays and writes values as JSON or
 * debug text. Errors go through eval_fail, with messages naming the indices and shape involved.
 * Each recursive walker calls check_stack before descending.
 */
#include "interpreter/instance_data/instance_data.hpp"

#include <cmath>

#include "error/eval_error.hpp"
#include "util/stack_guard.hpp"
#include "util/value_text.hpp"

namespace orv {

DenseArray DenseArray::make(std::vector<Index> shape, std::vector<double> data) {
  DenseStorage s;
  s.strides.assign(shape.size(), 1);
  // Strides are built from the last axis backwards, with stride 1 for the last axis. For shape
  // {2,3,4}, k=2 gives strides[1]=4 and k=1 gives strides[0]=12. An empty shape skips the loop.
  for (std::size_t k = shape.size(); k-- > 1;) s.strides[k - 1] = s.strides[k] * shape[k];
  s.shape = std::move(shape);
  s.data = std::move(data);
  return DenseArray(Rc<DenseStorage>(std::move(s)), 0, 0);
}

std::uint64_t instance_data_ndim(const InstanceDataValue& v) {
  switch (v.kind()) {
    case InstanceDataValue::Kind::Scalar: return 0;
    case InstanceDataValue::Kind::Array: return v.array().ndim();
    case InstanceDataValue::Kind::JaggedArray: return v.jagged().dim();
  }
  return 0;
}

// Only a scalar, a zero-dimensional array (its single datum) or a jagged array whose root is a
// leaf reads as a number; anything else gives nullopt.
std::optional<double> instance_data_as_number(const InstanceDataValue& v) {
  if (const double* x = v.if_scalar()) return *x;
  if (const DenseArray* a = v.if_array()) {
    if (a->ndim() == 0) return a->data()[0];
    return std::nullopt;
  }
  const JaggedArrayTree& t = v.jagged().data();
  if (t.is_leaf) return t.leaf;
  return std::nullopt;
}

namespace {

[[noreturn]] void fail_scalar_subscript() { eval_fail("Try to subscript scalar placeholder"); }

std::string jagged_index_message(std::span<const Index> indices) {
  return "Index " + index_list_text(indices) + " is out of range for jagged array";
}

}  // namespace

void fail_dense_index(const DenseArray& a, std::span<const Index> indices) {
  eval_fail("Index " + index_list_text(indices) + " is out of range for shape " + index_list_text(a.shape()));
}

// A scalar accepts only an empty index list. A jagged lookup that finds nothing raises the
// out-of-range message. Arrays go to index_instance_data.
double index_instance_data_slow(const InstanceDataValue& v, std::span<const Index> indices) {
  switch (v.kind()) {
    case InstanceDataValue::Kind::Scalar:
      if (!indices.empty()) fail_scalar_subscript();
      return v.scalar();
    case InstanceDataValue::Kind::Array: return index_instance_data(v, indices);
    case InstanceDataValue::Kind::JaggedArray: {
      std::optional<double> x = jagged_array_get(v.jagged(), indices);
      if (!x) eval_fail(jagged_index_message(indices));
      return *x;
    }
  }
  return 0.0;
}

InstanceDataValue index_instance_data_partial(const InstanceDataValue& v, std::span<const Index> indices) {
  switch (v.kind()) {
    case InstanceDataValue::Kind::Scalar: fail_scalar_subscript();
    // Each index takes one row after checking it against the current leading axis. For example,
    // {1,2} on shape {3,4,5} leaves the {5} row at [1][2]. More indices than axes fail before any
    // row is taken.
    case InstanceDataValue::Kind::Array: {
      DenseArray a = v.array();
      if (indices.size() > a.ndim())
        eval_fail("Dimension mismatch: index " + index_list_text(indices) + " is out of range for shape " +
                  index_list_text(a.shape()));
      for (Index i : indices) {
        if (i >= a.len(0))
          eval_fail("Index " + std::to_string(i) + " is out of range for axis 0 of shape " + index_list_text(a.shape()));
        a = a.row(i);
      }
      // When no axes remain, a scalar is returned rather than a zero-dimensional array.
      if (a.ndim() == 0) return a.data()[0];
      return a;
    }
    case InstanceDataValue::Kind::JaggedArray: {
      const JaggedArray& j = v.jagged();
      const JaggedArrayTree* node = jagged_array_walk(j.data(), indices);
      if (node == nullptr) eval_fail(jagged_index_message(indices));
      // The remaining depth is clamped at zero. Converting the subtree gives a dense array when it
      // is rectangular.
      std::uint64_t dim = j.dim() > indices.size() ? j.dim() - indices.size() : 0;
      return jagged_array_to_instance_data(j.sub(*node, dim));
    }
  }
  return 0.0;
}

Index instance_data_len_at(const InstanceDataValue& v, std::span<const Index> indices, Index axis) {
  switch (v.kind()) {
    case InstanceDataValue::Kind::Scalar: eval_fail("len_at of scalar placeholder is not allowed");
    case InstanceDataValue::Kind::Array: {
      const DenseArray& a = v.array();
      // k = number of indices + axis, without wrapping.
      if (axis < a.ndim() && indices.size() < a.ndim() - axis) return a.len(indices.size() + axis);
      eval_fail("axis " + std::to_string(axis) + " is out of range");
    }
    case InstanceDataValue::Kind::JaggedArray: {
      if (axis != 0) eval_fail("JaggedArray only supports axis 0, but got " + std::to_string(axis));
      std::optional<Index> n = jagged_array_size_at(v.jagged(), indices);
      if (!n) eval_fail("index " + index_list_text(indices) + " is out of range");
      return *n;
    }
  }
  return 0;
}

Index scalar_entry_count(double n) {
  // The negated test also catches NaN, so negative and NaN counts both give 0. Values at or above
  // 2^64 saturate to all ones, and anything else is truncated, so 3.7 gives 3.
  if (!(n >= 0.0)) return 0;
  if (n >= 18446744073709551616.0) return ~Index{0};
  return static_cast<Index>(n);
}

Index instance_data_entry_count(const InstanceDataValue& v) {
  if (const DenseArray* a = v.if_array()) {
    if (a->ndim() > 0) return a->len(0);
  } else if (const JaggedArray* j = v.if_jagged()) {
    if (!j->data().is_leaf) return j->data().children.size();
  }
  // Only a scalar, a zero-dimensional array or a leaf jagged array reaches this line.
  // instance_data_as_number returns a value for all three, so the dereference holds.
  return scalar_entry_count(*instance_data_as_number(v));
}

// Entry k is row k of an array (a scalar when no axes remain) or child k of a jagged tree,
// converted. For numeric values it is the number k itself: a scalar 3 has entries 0, 1, 2. k is
// not checked here; children[k] needs it below the entry count.
InstanceDataValue instance_data_entry(const InstanceDataValue& v, Index k) {
  if (const DenseArray* a = v.if_array()) {
    if (a->ndim() > 0) {
      DenseArray row = a->row(k);
      if (row.ndim() == 0) return row.data()[0];
      return row;
    }
  } else if (const JaggedArray* j = v.if_jagged()) {
    if (!j->data().is_leaf) {
      std::uint64_t dim = j->dim() > 0 ? j->dim() - 1 : 0;
      return jagged_array_to_instance_data(j->sub(j->data().children[k], dim));
    }
  }
  return static_cast<double>(k);
}

namespace {

// The shape of a rectangular tree, filled from the outermost axis; false when ragged or
// holding an empty list.
bool dense_shape(const JaggedArrayTree& t, std::vector<Index>& shape) {
  check_stack();
  if (t.is_leaf) return true;
  // An empty list makes the tree non-rectangular, so it stays jagged. Every later child must give
  // exactly the first child's shape. For example, [[1,2],[3,4]] gives {2,2}, while [[1],[2,3]]
  // fails.
  if (t.children.empty()) return false;
  std::vector<Index> first;
  if (!dense_shape(t.children[0], first)) return false;
  for (std::size_t i = 1; i < t.children.size(); ++i) {
    std::vector<Index> other;
    if (!dense_shape(t.children[i], other) || other != first) return false;
  }
  // The result is written only once every child agrees. A failed call leaves shape as it was.
  shape.clear();
  shape.reserve(first.size() + 1);
  shape.push_back(t.children.size());
  shape.insert(shape.end(), first.begin(), first.end());
  return true;
}

void flatten(const JaggedArrayTree& t, std::vector<double>& out) {
  check_stack();
  if (t.is_leaf) {
    out.push_back(t.leaf);
    return;
  }
  for (const JaggedArrayTree& c : t.children) flatten(c, out);
}

}  // namespace

std::optional<DenseArray> dense_array_from_tree(const JaggedArrayTree& tree) {
  std::vector<Index> shape;
  if (!dense_shape(tree, shape)) return std::nullopt;
  std::size_t n = 1;
  // The product is only used to reserve space. flatten visits leaves in row-major order, which
  // matches the strides make builds.
  for (Index len : shape) n *= len;
  std::vector<double> data;
  data.reserve(n);
  flatten(tree, data);
  return DenseArray::make(std::move(shape), std::move(data));
}

InstanceDataValue jagged_array_to_instance_data(const JaggedArray& jagged) {
  const JaggedArrayTree& t = jagged.data();
  // A leaf becomes a scalar and a rectangular tree a dense array; a ragged tree is returned as the
  // jagged value.
  if (t.is_leaf) return t.leaf;
  if (std::optional<DenseArray> a = dense_array_from_tree(t)) return std::move(*a);
  return jagged;
}

// ---------------------------------------------------------------------------------------------
// JSON.

namespace {

void write_dense_json(const double* data, std::span<const Index> shape, std::span<const Index> strides,
                      std::string& out) {
  check_stack();
  // With no axes left, data points at the single number to write.
  if (shape.empty()) {
    append_json_number(out, *data);
    return;
  }
  out.push_back('[');
  for (Index i = 0; i < shape[0]; ++i) {
    if (i > 0) out.push_back(',');
    // Stepping by the stride rather than by the element count follows the array's layout even when
    // it is not contiguous.
    write_dense_json(data + i * strides[0], shape.subspan(1), strides.subspan(1), out);
  }
  out.push_back(']');
}

void write_tree_json(const JaggedArrayTree& t, std::string& out) {
  check_stack();
  if (t.is_leaf) {
    append_json_number(out, t.leaf);
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < t.children.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_tree_json(t.children[i], out);
  }
  out.push_back(']');
}

std::vector<Index> strides_of(const DenseArray& a) {
  // The strides are copied into a vector so they can be passed down as a span, shrinking by one
  // axis per level.
  std::vector<Index> s(a.ndim());
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = a.stride(k);
  return s;
}

}  // namespace

void write_instance_data_json(const InstanceDataValue& v, std::string& out) {
  switch (v.kind()) {
    case InstanceDataValue::Kind::Scalar: append_json_number(out, v.scalar()); return;
    case InstanceDataValue::Kind::Array: {
      const DenseArray& a = v.array();
      std::vector<Index> strides = strides_of(a);
      write_dense_json(a.data(), a.shape(), strides, out);
      return;
    }
    case InstanceDataValue::Kind::JaggedArray: write_tree_json(v.jagged().data(), out); return;
  }
}

// ---------------------------------------------------------------------------------------------
// Debug texts.

namespace {

// Nested lists of debug floats; with `elide`, axes longer than 6 show their first and last 3.
void append_dense_debug(std::string& out, const double* data, std::span<const Index> shape,
                        std::span<const Index> strides, bool elide) {
  check_stack();
  if (shape.empty()) {
    append_float_debug_text(out, *data);
    return;
  }
  out.push_back('[');
  const Index n = shape[0];
  const bool cut = elide && n > 6;
  for (Index i = 0; i < n; ++i) {
    // At i=3 the loop writes ", ..." and jumps to n-3. For n=10 this prints entries 0, 1, 2, then
    // the marker, then 7, 8, 9.
    if (cut && i == 3) {
      out += ", ...";
      i = n - 3;
    }
    if (i > 0) out += ", ";
    append_dense_debug(out, data + i * strides[0], shape.subspan(1), strides.subspan(1), elide);
  }
  out.push_back(']');
}

}  // namespace

void append_instance_data_debug(std::string& out, const InstanceDataValue& v) {
  switch (v.kind()) {
    case InstanceDataValue::Kind::Scalar:
      out += "Scalar(";
      append_float_debug_text(out, v.scalar());
      out.push_back(')');
      return;
    case InstanceDataValue::Kind::Array: {
      const DenseArray& a = v.array();
      std::vector<Index> strides = strides_of(a);
      out += "Array(";
      // Eliding applies only when the array holds more than 500 numbers in all.
      append_dense_debug(out, a.data(), a.shape(), strides, a.size() > 500);
      out += ", shape=";
      append_index_list(out, a.shape());
      out += ", strides=";
      append_index_list(out, strides);
      out.push_back(')');
      return;
    }
    case InstanceDataValue::Kind::JaggedArray:
      out += "JaggedArray(";
      append_jagged_array_debug(out, v.jagged());
      out.push_back(')');
      return;
  }
}

std::string instance_data_debug(const InstanceDataValue& v) {
  std::string s;
  append_instance_data_debug(s, v);
  return s;
}

}  // namespace orv
