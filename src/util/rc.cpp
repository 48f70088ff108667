#include "util/rc.hpp"

#include <pthread.h>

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
// Whether the thread's end frees its list (see list_freed_at_exit).
thread_local constinit bool t_freed_at_exit [[gnu::tls_model("initial-exec")]] = false;

// A drained list is kept up to this length for the thread's next deferrals (1 KiB); a longer one
// is given back at once, so that a wide release leaves nothing large behind.
constexpr std::size_t kKeptCapacity = 64;

void free_list() noexcept {
  std::free(t_deferred);
  t_deferred = nullptr;
  t_deferred_capacity = 0;
}

pthread_key_t g_exit_key;
bool g_exit_key_made = false;

void make_exit_key() noexcept {
  // The destructor runs in the ending thread, whose own list it frees.
  g_exit_key_made = pthread_key_create(&g_exit_key, [](void*) { free_list(); }) == 0;
}

// Asks the thread's end to free its list: a thread-specific value, whose destructor the thread
// library runs when the thread ends (also again when a later destructor defers a release anew).
// Setting it allocates nothing for the first keys of a process; when it cannot be set, every
// drain gives the list back instead.
bool list_freed_at_exit() noexcept {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, make_exit_key);
  return g_exit_key_made && pthread_setspecific(g_exit_key, &t_deferred) == 0;
}

}  // namespace

// When memory is short the box is left: leaking the rest of a huge tree beats crashing.
void defer_release(void* box, void (*destroy)(void*)) noexcept {
  if (t_deferred_size == t_deferred_capacity) {
    const std::size_t capacity = t_deferred_capacity == 0 ? kKeptCapacity : 2 * t_deferred_capacity;
    void* grown = std::realloc(t_deferred, capacity * sizeof(Deferred));
    if (grown == nullptr) return;
    if (t_deferred == nullptr) t_freed_at_exit = list_freed_at_exit();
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
  if (t_deferred_capacity > (t_freed_at_exit ? kKeptCapacity : 0)) free_list();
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
