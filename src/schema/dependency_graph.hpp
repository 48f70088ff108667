#pragma once
// The order in which placeholders are generated: a placeholder comes after every placeholder
// its shape refers to.
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// Nodes are numbered from 0 in the order they are added; edge lists keep the most recently
// added edge first, parallel edges included.
class DependencyGraph {
 public:
  explicit DependencyGraph(std::size_t node_count) : out_(node_count), in_(node_count) {}

  std::size_t size() const { return out_.size(); }
  // `from` must be generated before `to`.
  void add_edge(std::uint32_t from, std::uint32_t to);

  // The topological order of a depth-first walk from the nodes in index order (reversed
  // finishing order); ModelingError
  // "Cyclic dependency found in placeholders: Cycle(NodeIndex(<n>))" naming a node of a cycle.
  std::vector<std::uint32_t> topological_order() const;

 private:
  // Stored oldest first; walked from the back.
  std::vector<std::vector<std::uint32_t>> out_;
  std::vector<std::vector<std::uint32_t>> in_;
};

}  // namespace orv
