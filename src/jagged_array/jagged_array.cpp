/*
 * Checks the shape of a jagged-array tree, compares and prints trees, and indexes into them.
 * JaggedArray::from_tree runs jagged_array_depth first and refuses a tree whose rows disagree, so
 * each record built there has a dim that matches its tree. jagged_array_get and
 * jagged_array_size_at use that dim to tell a full index from a partial one, and both reach their
 * node through jagged_array_walk. The recursive functions call check_stack at every level because
 * their depth follows the nesting of the input.
 */
#include "jagged_array/jagged_array.hpp"

#include "error/eval_error.hpp"
#include "util/stack_guard.hpp"
#include "util/value_text.hpp"

namespace orv {

std::optional<std::uint64_t> jagged_array_depth(const JaggedArrayTree& tree) {
  check_stack();
  // A leaf has no dimensions and a list with no entries has one, so [] has depth 1 and [1, 2] has
  // depth 2.
  if (tree.is_leaf) return 0;
  if (tree.children.empty()) return 1;
  // The depth every non-empty child has agreed on so far. For [[1, 2], [3]] both children give 1,
  // so the result is 2; for [1, [2]] the children give 0 and 1, so the result is none.
  std::optional<std::uint64_t> common;
  for (const JaggedArrayTree& child : tree.children) {
    // Empty rows fit any depth.
    if (!child.is_leaf && child.children.empty()) continue;
    std::optional<std::uint64_t> d = jagged_array_depth(child);
    if (!d) return std::nullopt;
    if (common && *common != *d) return std::nullopt;
    common = d;
  }
  // Only empty rows: a list of lists.
  if (!common) return 2;
  return *common + 1;
}

bool jagged_array_tree_eq(const JaggedArrayTree& a, const JaggedArrayTree& b) {
  check_stack();
  if (a.is_leaf != b.is_leaf) return false;
  if (a.is_leaf) return a.leaf == b.leaf;
  if (a.children.size() != b.children.size()) return false;
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!jagged_array_tree_eq(a.children[i], b.children[i])) return false;
  return true;
}

void append_jagged_array_tree_debug(std::string& out, const JaggedArrayTree& tree) {
  check_stack();
  if (tree.is_leaf) {
    out += "Leaf(";
    append_float_debug_text(out, tree.leaf);
    out.push_back(')');
    return;
  }
  out += "Node([";
  for (std::size_t i = 0; i < tree.children.size(); ++i) {
    if (i > 0) out += ", ";
    append_jagged_array_tree_debug(out, tree.children[i]);
  }
  out += "])";
}

JaggedArray JaggedArray::from_tree(JaggedArrayTree tree) {
  std::optional<std::uint64_t> depth = jagged_array_depth(tree);
  if (!depth) eval_fail("Depth cannot determined in JaggedArray");
  // The node pointer is taken from the shared root after the move, because `tree` itself has been
  // moved from.
  Rc<JaggedArrayTree> root(std::move(tree));
  const JaggedArrayTree* node = &*root;
  return JaggedArray(std::move(root), node, *depth);
}

bool jagged_array_eq(const JaggedArray& a, const JaggedArray& b) {
  // Dimensions are compared first, so the tree walk only runs when the two records claim the same
  // shape.
  return a.dim() == b.dim() && jagged_array_tree_eq(a.data(), b.data());
}

void append_jagged_array_debug(std::string& out, const JaggedArray& a) {
  out += "JaggedArray { data: ";
  append_jagged_array_tree_debug(out, a.data());
  out += ", dim: ";
  out += std::to_string(a.dim());
  out += " }";
}

std::string jagged_array_debug(const JaggedArray& a) {
  std::string s;
  append_jagged_array_debug(s, a);
  return s;
}

const JaggedArrayTree* jagged_array_walk(const JaggedArrayTree& root, std::span<const std::uint64_t> indices) {
  const JaggedArrayTree* node = &root;
  for (std::uint64_t i : indices) {
    // Running past a list's end or trying to descend below a number gives no node.
    if (node->is_leaf || i >= node->children.size()) return nullptr;
    node = &node->children[i];
  }
  return node;
}

std::optional<double> jagged_array_get(const JaggedArray& a, std::span<const std::uint64_t> index) {
  // Only an index with exactly one entry per dimension can end on a number. With dim 3, [0, 1, 2]
  // qualifies and [0, 1] does not.
  if (index.size() != a.dim()) return std::nullopt;
  const JaggedArrayTree* node = jagged_array_walk(a.data(), index);
  if (node == nullptr || !node->is_leaf) return std::nullopt;
  return node->leaf;
}

std::optional<std::uint64_t> jagged_array_size_at(const JaggedArray& a, std::span<const std::uint64_t> index) {
  // The index must stop above the numbers: with dim 3, at most two entries, and the empty index
  // counts the top-level entries.
  if (index.size() >= a.dim()) return std::nullopt;
  const JaggedArrayTree* node = jagged_array_walk(a.data(), index);
  if (node == nullptr || node->is_leaf) return std::nullopt;
  return node->children.size();
}

}  // namespace orv
