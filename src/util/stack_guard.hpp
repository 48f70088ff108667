#pragma once
// Guards recursive walks over expression trees against overflowing the C stack.
// A thread's stack is known to be usable down to a mark. Other threads' stacks are mapped whole,
// so their mark is the stack's bound. The main thread's stack is mapped by the kernel as it
// grows, which fails once the address space runs out; its mark follows the stack that has been
// mapped and is lowered ahead of the walks, as far as the stack limit and the address space allow.
#include <cstddef>
#include <cstdint>

namespace orv {

// Why a walk cannot go deeper.
enum class StackShortage : unsigned char { None, Depth, Memory };

namespace detail {
// The mark; the highest address until the thread's first check, so that the check sets it up.
// constinit: read directly, without the call that a thread_local with a dynamic initialiser
// needs. Initial-exec: glibc places it at load time, so no thread's first check allocates it
// (glibc ends the process when that allocation fails).
extern thread_local constinit std::intptr_t t_stack_low [[gnu::tls_model("initial-exec")]];
}  // namespace detail

// Whether `margin` bytes of stack remain below the caller's frame. Every walk asks at every node:
// the common answer is one compare, in a call of its own (the walks ran measurably slower with the
// compare inlined into each of them).
StackShortage stack_shortage(std::size_t margin) noexcept;

inline bool stack_nearly_exhausted(std::size_t margin) { return stack_shortage(margin) != StackShortage::None; }

// RecursionError at the stack's bound, MemoryError when no more stack can be mapped.
[[noreturn]] void throw_stack_shortage(StackShortage why);

// Throws when the stack is nearly used up; call once per level of a recursive walk.
inline void check_stack() {
  if (StackShortage why = stack_shortage(256 * 1024); why != StackShortage::None) [[unlikely]]
    throw_stack_shortage(why);
}

}  // namespace orv
