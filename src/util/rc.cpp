#include "util/rc.hpp"

#include <cstdlib>

#include "util/stack_guard.hpp"

namespace orv::detail {

thread_local constinit int t_release_depth [[gnu::tls_model("initial-exec")]] = 0;
thread_local constinit std::size_t t_deferred_size [[gnu::tls_model("initial-exec")]] = 0;

namespace {
struct Deferred {
  void* box;
  void (*destroy)(void*);
};
// The work list: releases run in destructors and deallocators, which cannot report a failure,
// so it grows with realloc rather than anything that throws. Initial-exec: glibc places these
// at load time, so that no thread's first release allocates them (glibc ends the process when
// that allocation fails).
thread_local constinit Deferred* t_deferred [[gnu::tls_model("initial-exec")]] = nullptr;
thread_local constinit std::size_t t_deferred_capacity [[gnu::tls_model("initial-exec")]] = 0;

}  // namespace

// When memory is short the box is left: leaking the rest of a huge tree beats crashing.
void defer_release(void* box, void (*destroy)(void*)) noexcept {
  if (t_deferred_size == t_deferred_capacity) {
    const std::size_t capacity = t_deferred_capacity == 0 ? 64 : 2 * t_deferred_capacity;
    void* grown = std::realloc(t_deferred, capacity * sizeof(Deferred));
    if (grown == nullptr) return;
    t_deferred = static_cast<Deferred*>(grown);
    t_deferred_capacity = capacity;
  }
  t_deferred[t_deferred_size++] = Deferred{box, destroy};
}

void drain() noexcept {
  ++t_release_depth;
  while (t_deferred_size != 0) {
    const Deferred d = t_deferred[--t_deferred_size];
    d.destroy(d.box);
  }
  --t_release_depth;
}

void release_box(void* box, void (*destroy)(void*)) {
  if (!enter_release()) {
    defer_release(box, destroy);
    return;
  }
  destroy(box);
  leave_release();
}

bool enter_release_checked() noexcept {
  if (t_release_depth >= kMaxReleaseDepth || release_stack_short()) return false;
  ++t_release_depth;
  return true;
}

}  // namespace orv::detail
