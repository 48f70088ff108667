#pragma once
// Guards recursive walks over expression trees against overflowing the C stack.
// A thread's stack is known to be usable down to a mark. Other threads' stacks are mapped whole,
// so their mark is the stack's bound. The main thread's stack is mapped by the kernel as it
// grows, which fails once the address space runs out; its mark follows the stack that has been
// mapped and is lowered ahead of the walks, as far as the stack limit and the address space allow.
// A stack that is not the thread's own (a coroutine's, an embedding host's fiber) is trusted only
// within a fixed budget below the frame where the outermost walk or release on it began, and
// never past the mapping that holds it; what is known of the thread's own stack stays as it is.
// What a call learns of such a stack lasts until the call returns (EntryScope).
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

// A stack that is not the thread's own, as the walks on it know it.
struct ForeignStack {
  std::intptr_t low = 0;    // the mapping that holds it
  std::intptr_t top = 0;
  std::intptr_t start = 0;  // the frame where the outermost walk or release on it began
  std::intptr_t bound = 0;  // no walk or release goes below this
};
// The calls under way on this thread, and whether the windows are those of a foreign stack.
struct Entries {
  int depth = 0;
  bool foreign = false;
};
extern thread_local constinit Entries t_entries [[gnu::tls_model("initial-exec")]];
// What a nested call finds and puts back: the windows of the foreign stack its caller walks on.
struct ForeignWindows {
  StackWindow walk;
  StackWindow release;
  ForeignStack stack;
};
void save_foreign(ForeignWindows& to) noexcept;
void restore_foreign(const ForeignWindows& from) noexcept;
// Back to the thread's own stack's windows (or none yet).
void forget_foreign() noexcept;
}  // namespace detail

// A call into the library from outside (from Python: a function, a slot, a deallocator). What it
// learns of a stack that is not the thread's own ends with it: a stack switched to may be
// unmapped and another one mapped at its place, which no window of the old one may bound. A call
// made while another runs on a foreign stack (a callback into Python that calls back in) puts
// back the windows it found, so that switching to a third stack in between leaves the first one's
// walk bounded from where it began.
class EntryScope {
 public:
  EntryScope() noexcept {
    detail::Entries& e = detail::t_entries;
    if (e.depth++ != 0 && e.foreign) [[unlikely]] {
      saved_ = true;
      detail::save_foreign(windows_);
    } else if (e.foreign) [[unlikely]] {
      detail::forget_foreign();  // left by a release outside any call: no walk of it runs now
    }
  }
  ~EntryScope() {
    if (saved_) [[unlikely]]
      detail::restore_foreign(windows_);
    else if (detail::t_entries.foreign) [[unlikely]]
      detail::forget_foreign();
    --detail::t_entries.depth;
  }
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  bool saved_ = false;
  union {
    detail::ForeignWindows windows_;  // set only when saved_: most calls never touch it
  };
};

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
