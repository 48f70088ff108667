#pragma once
// Folder `jagged_array/`: the JaggedArray record and, in python.*, its Python class. The record
// uses error/ and util/.
//
// Jagged arrays: nested lists of numbers whose rows may differ in length.
//
// The tree is immutable once built and shared between copies of a record, so copying a
// record (or taking a sub-array of it) is O(1) and observably a deep copy.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/rc.hpp"

namespace orv {

struct JaggedArrayTree {
  std::vector<JaggedArrayTree> children;  // a list node's entries
  double leaf = 0.0;                      // a leaf's number
  bool is_leaf = false;

  JaggedArrayTree() = default;
  JaggedArrayTree(JaggedArrayTree&&) noexcept = default;
  JaggedArrayTree& operator=(JaggedArrayTree&&) noexcept = default;
  // Records share their tree instead: a copy would recurse as deep as the data.
  JaggedArrayTree(const JaggedArrayTree&) = delete;
  JaggedArrayTree& operator=(const JaggedArrayTree&) = delete;
  // Nested lists deeper than the stack allows are released through the work list.
  ~JaggedArrayTree() {
    if (!children.empty()) release_nested(children);
  }

  static JaggedArrayTree make_leaf(double v) {
    JaggedArrayTree t;
    t.leaf = v;
    t.is_leaf = true;
    return t;
  }
  static JaggedArrayTree make_node(std::vector<JaggedArrayTree> children) {
    JaggedArrayTree t;
    t.children = std::move(children);
    return t;
  }
};

// The number of dimensions; none when rows disagree ([1, [2]]).
std::optional<std::uint64_t> jagged_array_depth(const JaggedArrayTree& tree);
// Leaves by IEEE equality, lists entry by entry.
bool jagged_array_tree_eq(const JaggedArrayTree& a, const JaggedArrayTree& b);
// "Node([Leaf(1.0), Leaf(2.0)])".
void append_jagged_array_tree_debug(std::string& out, const JaggedArrayTree& tree);

// The record held by the Python class and by instance data: a (sub-)tree and its number of
// dimensions.
class JaggedArray {
 public:
  // jagged_array_new: InterpreterError "Depth cannot determined in JaggedArray" when the
  // depth is undefined.
  static JaggedArray from_tree(JaggedArrayTree tree);

  const JaggedArrayTree& data() const { return *node_; }
  std::uint64_t dim() const { return dim_; }
  // The sub-tree `node` (which lies inside this record's tree) with `dim` dimensions.
  JaggedArray sub(const JaggedArrayTree& node, std::uint64_t dim) const { return JaggedArray(root_, &node, dim); }

 private:
  JaggedArray(Rc<JaggedArrayTree> root, const JaggedArrayTree* node, std::uint64_t dim)
      : root_(std::move(root)), node_(node), dim_(dim) {}
  Rc<JaggedArrayTree> root_;
  const JaggedArrayTree* node_;
  std::uint64_t dim_;
};

bool jagged_array_eq(const JaggedArray& a, const JaggedArray& b);
// "JaggedArray { data: Node([...]), dim: 1 }".
std::string jagged_array_debug(const JaggedArray& a);
void append_jagged_array_debug(std::string& out, const JaggedArray& a);

// The node reached from the root by choosing one child per index; none when an index is not
// below its list's length or meets a leaf.
const JaggedArrayTree* jagged_array_walk(const JaggedArrayTree& root, std::span<const std::uint64_t> indices);
// The number at a full index (exactly `dim` entries ending on a leaf); none otherwise.
std::optional<double> jagged_array_get(const JaggedArray& a, std::span<const std::uint64_t> index);
// The number of entries of the list at a shorter index; none otherwise.
std::optional<std::uint64_t> jagged_array_size_at(const JaggedArray& a, std::span<const std::uint64_t> index);

}  // namespace orv
