/*
 * Orders placeholder dependencies topologically. One depth-first walk over outgoing edges gives
 * the reversed finishing order. A second walk over incoming edges, taken in that order, raises a
 * ModelingError on a cycle.
 */
#include "schema/dependency_graph.hpp"

#include <algorithm>
#include <string>

#include "binding/python_error.hpp"

namespace orv {

void DependencyGraph::add_edge(std::uint32_t from, std::uint32_t to) {
  out_[from].push_back(to);
  in_[to].push_back(from);
}

namespace {

[[noreturn]] void cycle(std::uint32_t node) {
  modeling_error("Cyclic dependency found in placeholders: Cycle(NodeIndex(" + std::to_string(node) + "))");
}

}  // namespace

std::vector<std::uint32_t> DependencyGraph::topological_order() const {
  const std::size_t n = size();
  std::vector<char> visited(n, 0);
  std::vector<char> finished(n, 0);
  std::vector<std::uint32_t> order;
  order.reserve(n);
  std::vector<std::uint32_t> stack;

  // Ordering: iterative depth-first walk; a node is finished when met again on the stack
  // after its successors.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (visited[i]) continue;
    stack.push_back(i);
    while (!stack.empty()) {
      const std::uint32_t x = stack.back();
      if (!visited[x]) {
        visited[x] = 1;
        const auto& succ = out_[x];
        for (auto it = succ.rbegin(); it != succ.rend(); ++it) {
          // A self-loop has to be caught here, because the second walk never revisits a node and
          // would miss it.
          if (*it == x) cycle(x);
          if (!visited[*it]) stack.push_back(*it);
        }
      } else {
        stack.pop_back();
        // A node can sit on the stack more than once when two parents push it before it is
        // visited; finished keeps it from entering order twice.
        if (!finished[x]) {
          finished[x] = 1;
          order.push_back(x);
        }
      }
    }
  }
  std::vector<std::uint32_t> result(order.rbegin(), order.rend());

  // Cycle check: walking backwards from each node in order, no node may reach an unvisited
  // predecessor.
  std::fill(visited.begin(), visited.end(), 0);
  for (std::uint32_t i : result) {
    stack.assign(1, i);
    int count = 0;
    while (!stack.empty()) {
      const std::uint32_t x = stack.back();
      stack.pop_back();
      if (visited[x]) continue;
      visited[x] = 1;
      const auto& pred = in_[x];
      for (auto it = pred.rbegin(); it != pred.rend(); ++it)
        if (!visited[*it]) stack.push_back(*it);
      // Example: edges 0->1 and 1->0 give result [0, 1]. The walk from 0 marks 0, then reaches its
      // predecessor 1 as a second node, so node 1 is the one named in the error.
      if (++count == 2) cycle(x);
    }
  }
  return result;
}

}  // namespace orv
