#pragma once
// InstanceDataValue: the value of one placeholder in instance data, and the current value
// of a bound element: a scalar, a dense n-dimensional array of floats or a jagged array.
//
// Values are immutable and share their storage: copying a value, or taking a row or any
// sub-array along leading indices, is O(1) (a view into the same buffer) and observably a
// deep copy.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "jagged_array/jagged_array.hpp"
#include "util/rc.hpp"

namespace orv {

using Index = std::uint64_t;

// A row-major buffer with its shape and the element strides of every axis.
struct DenseStorage {
  std::vector<double> data;
  std::vector<Index> shape;
  std::vector<Index> strides;
};

// A dense array: the whole of a storage, or its sub-array at some leading indices.
class DenseArray {
 public:
  // `data` holds the product of `shape` elements in row-major order.
  static DenseArray make(std::vector<Index> shape, std::vector<double> data);

  std::size_t ndim() const { return storage_->shape.size() - axis_; }
  std::span<const Index> shape() const {
    return std::span<const Index>(storage_->shape).subspan(axis_);
  }
  Index len(std::size_t axis) const { return storage_->shape[axis_ + axis]; }
  Index stride(std::size_t axis) const { return storage_->strides[axis_ + axis]; }
  // Number of elements.
  std::size_t size() const { return axis_ == 0 ? storage_->data.size() : storage_->strides[axis_ - 1]; }
  const double* data() const { return storage_->data.data() + offset_; }
  // The sub-array at index i of the first axis (i below len(0)).
  DenseArray row(Index i) const { return DenseArray(storage_, axis_ + 1, offset_ + i * stride(0)); }

 private:
  DenseArray(Rc<DenseStorage> s, std::uint32_t axis, std::size_t offset)
      : storage_(std::move(s)), axis_(axis), offset_(offset) {}
  Rc<DenseStorage> storage_;
  std::uint32_t axis_;
  std::size_t offset_;
};

class InstanceDataValue {
 public:
  enum class Kind : std::uint8_t { Scalar = 0, Array = 1, JaggedArray = 2 };

  InstanceDataValue() : v_(0.0) {}
  InstanceDataValue(double scalar) : v_(scalar) {}                 // NOLINT(google-explicit-constructor)
  InstanceDataValue(DenseArray array) : v_(std::move(array)) {}    // NOLINT(google-explicit-constructor)
  InstanceDataValue(JaggedArray jagged) : v_(std::move(jagged)) {}  // NOLINT(google-explicit-constructor)

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_scalar() const { return v_.index() == 0; }
  double scalar() const { return std::get<0>(v_); }
  const DenseArray& array() const { return std::get<1>(v_); }
  const JaggedArray& jagged() const { return std::get<2>(v_); }
  const double* if_scalar() const { return std::get_if<0>(&v_); }
  const DenseArray* if_array() const { return std::get_if<1>(&v_); }
  const JaggedArray* if_jagged() const { return std::get_if<2>(&v_); }

  void set_scalar(double v) {
    if (double* p = std::get_if<0>(&v_)) {
      *p = v;
    } else {
      v_ = v;
    }
  }

 private:
  std::variant<double, DenseArray, JaggedArray> v_;
};

// Maps from names (placeholders, elements) to values; lookups take string views.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using ValueMap = std::unordered_map<std::string, InstanceDataValue, NameHash, std::equal_to<>>;

// Dimensions: 0 for a scalar, the number of axes of an array, the depth of a jagged array.
std::uint64_t instance_data_ndim(const InstanceDataValue& v);
// The number of a value with no dimensions (a scalar, a 0-dimensional array, a jagged array
// that is one number); none otherwise.
std::optional<double> instance_data_as_number(const InstanceDataValue& v);

// The number at full indices: index_instance_data, at the end of this file.
// The sub-value at leading indices.
InstanceDataValue index_instance_data_partial(const InstanceDataValue& v, std::span<const Index> indices);
// The length along `axis` of the sub-value at `indices`.
Index instance_data_len_at(const InstanceDataValue& v, std::span<const Index> indices, Index axis);

// Entries along the first axis, read lazily: a scalar N gives 0.0 .. n-1 (n = N truncated,
// saturated, none when negative or NaN; a value with no dimensions is read as its number),
// an array its rows, a jagged array its children normalised.
Index instance_data_entry_count(const InstanceDataValue& v);
InstanceDataValue instance_data_entry(const InstanceDataValue& v, Index k);
// The count of `instance_data_entry_count` for a scalar.
Index scalar_entry_count(double n);

// The narrowest value for a jagged array: a leaf gives a scalar, a rectangular tree a dense
// array, anything else the jagged array unchanged.
InstanceDataValue jagged_array_to_instance_data(const JaggedArray& jagged);
// The dense array of a rectangular tree (a leaf is 0-dimensional); none for a ragged tree
// or one holding an empty list.
std::optional<DenseArray> dense_array_from_tree(const JaggedArrayTree& tree);

// Compact JSON ([[1,2.5],[3,4]]).
void write_instance_data_json(const InstanceDataValue& v, std::string& out);
// "Scalar(1.0)", "Array(...)", "JaggedArray(JaggedArray { ... })".
void append_instance_data_debug(std::string& out, const InstanceDataValue& v);
std::string instance_data_debug(const InstanceDataValue& v);

// -----------------------------------------------------------------------------------------
// Hot path of full indexing: a dense array addressed at all of its axes.
[[noreturn]] void fail_dense_index(const DenseArray& a, std::span<const Index> indices);
double index_instance_data_slow(const InstanceDataValue& v, std::span<const Index> indices);

inline double index_instance_data(const InstanceDataValue& v, std::span<const Index> indices) {
  if (const DenseArray* a = v.if_array()) {
    if (indices.size() != a->ndim()) fail_dense_index(*a, indices);
    std::size_t offset = 0;
    for (std::size_t k = 0; k < indices.size(); ++k) {
      if (indices[k] >= a->len(k)) fail_dense_index(*a, indices);
      offset += indices[k] * a->stride(k);
    }
    return a->data()[offset];
  }
  return index_instance_data_slow(v, indices);
}

}  // namespace orv
