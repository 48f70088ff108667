#pragma once
// Guards recursive walks over expression trees against overflowing the C stack.
// The limit is read once per thread from the thread's real stack bounds.
#include <cstddef>

namespace orv {

namespace detail {
// constinit: read directly, without the call that a thread_local with a dynamic initialiser needs.
extern thread_local constinit char* t_stack_low;
void init_stack_low();
}  // namespace detail

// True when fewer than `margin` bytes of stack remain below the caller's frame. Every walk asks
// at every node, so the bound is read once.
inline bool stack_nearly_exhausted(std::size_t margin) {
  char probe;
  const char* low = detail::t_stack_low;
  if (low == nullptr) {
    detail::init_stack_low();
    low = detail::t_stack_low;
  }
  return static_cast<std::size_t>(&probe - low) < margin;
}

// Throws RecursionError when the stack is nearly used up; call once per level of a recursive walk.
void check_stack_slow();
inline void check_stack() {
  if (stack_nearly_exhausted(256 * 1024)) check_stack_slow();
}

}  // namespace orv
