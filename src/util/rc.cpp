#include "util/rc.hpp"

#include <utility>
#include <vector>

#include "util/stack_guard.hpp"

namespace orv::detail {

namespace {
struct Deferred {
  void* box;
  void (*destroy)(void*);
};
thread_local int t_depth = 0;
thread_local std::vector<Deferred>* t_deferred = nullptr;

constexpr int kMaxReleaseDepth = 512;
}  // namespace

void release_box(void* box, void (*destroy)(void*)) {
  if (t_depth >= kMaxReleaseDepth || stack_nearly_exhausted(128 * 1024)) {
    try {
      if (t_deferred == nullptr) t_deferred = new std::vector<Deferred>();
      t_deferred->push_back({box, destroy});
    } catch (...) {
      // Out of memory while unwinding a huge tree: leaking the rest beats crashing.
    }
    return;
  }
  ++t_depth;
  destroy(box);
  --t_depth;
  if (t_depth == 0 && t_deferred != nullptr) {
    ++t_depth;
    while (!t_deferred->empty()) {
      Deferred d = t_deferred->back();
      t_deferred->pop_back();
      d.destroy(d.box);
    }
    --t_depth;
  }
}

}  // namespace orv::detail
