#include "util/stack_guard.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

#include "error/error.hpp"

namespace orv {

namespace detail {

thread_local constinit char* t_stack_low = nullptr;

void init_stack_low() {
  char probe;
  char* here = &probe;
  // Never assume more than this much stack below the first frame we see, whatever the
  // thread reports (an unlimited rlimit reports absurd sizes for the main thread).
  constexpr std::size_t kMaxAssumed = std::size_t{16} << 20;
  constexpr std::size_t kFallback = std::size_t{1} << 20;
  char* low = nullptr;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
      pthread_attr_getguardsize(&attr, &guard);
      low = static_cast<char*>(addr) + guard;
    }
    pthread_attr_destroy(&attr);
  }
  if (low == nullptr || low >= here) {
    low = here - kFallback;
  } else if (static_cast<std::size_t>(here - low) > kMaxAssumed) {
    low = here - kMaxAssumed;
  }
  t_stack_low = low;
}

}  // namespace detail

void check_stack_slow() {
  throw Error(ErrorKind::RecursionError, "maximum recursion depth exceeded while walking an expression");
}

}  // namespace orv
