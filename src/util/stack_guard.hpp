#pragma once
// Guards recursive walks over expression trees against overflowing the C stack.
// A thread's stack is known to be usable down to a mark. Other threads' stacks are mapped whole,
// so their mark is the stack's bound. The main thread's stack is mapped by the kernel as it
// grows, which fails once the address space runs out; its mark follows the stack that has been
// mapped and is lowered ahead of the walks, as far as the stack limit and the address space allow.
// A walk on a stack that is not the thread's own (a coroutine's) is bounded by the mapping that
// holds its frame, and leaves what is known of the thread's own stack as it is.
//
// A walk goes one level deeper only while a headroom remains below its frame: enough for what a
// level may do below its check (format a number, throw and unwind, call back into Python, read
// nested bytes). The headroom is fitted to the stack: a sixteenth of it, at least what the
// deepest such work measures with room to spare, at most 256 KiB.
#include <cstddef>
#include <cstdint>

namespace orv {

// Why a walk cannot go deeper.
enum class StackShortage : unsigned char { None, Depth, Memory };

namespace detail {
// The window of frames that need no further check: from the mark raised by the headroom (the
// floor) up to the top of the stack the thread last walked on. Empty until the thread's first
// check, so that the check sets it up.
// constinit: read directly, without the call that a thread_local with a dynamic initialiser
// needs. Initial-exec: glibc places it at load time, so no thread's first check allocates it
// (glibc ends the process when that allocation fails).
struct StackWindow {
  std::intptr_t floor = INTPTR_MAX;
  std::uintptr_t span = 0;  // the window ends at floor + span
};
// One variable: a check finds both fields through one thread-local offset.
extern thread_local constinit StackWindow t_walk_window [[gnu::tls_model("initial-exec")]];

// Whether a frame lies in the window: one subtraction and one compare turn away frames below the
// floor and frames on another stack above it alike.
inline bool in_window(std::intptr_t here, const StackWindow& w) noexcept {
  return static_cast<std::uintptr_t>(here) - static_cast<std::uintptr_t>(w.floor) < w.span;
}
}  // namespace detail

// Whether the headroom remains below the caller's frame. Every walk asks at every node: the
// common answer is one compare with the window, in a call of its own (the walks ran measurably
// slower with the compare inlined into each of them).
StackShortage stack_shortage() noexcept;

// Whether `bytes` more than the headroom remain below the caller's frame: for work whose depth
// is known before it starts.
StackShortage stack_shortage(std::size_t bytes) noexcept;

// Whether releasing a tree should stop recursing here: half the headroom is left.
bool release_stack_short() noexcept;

// RecursionError at the stack's bound, MemoryError when no more stack can be mapped.
[[noreturn]] void throw_stack_shortage(StackShortage why);

// Throws when the stack is nearly used up; call once per level of a recursive walk.
inline void check_stack() {
  if (StackShortage why = stack_shortage(); why != StackShortage::None) [[unlikely]]
    throw_stack_shortage(why);
}

}  // namespace orv
