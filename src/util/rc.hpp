#pragma once
// Folder `util/`: small services below the model: reference counting (rc), the stack guard, what
// memory can hold, float conversions and digits, and the texts of plain values (value_text). Uses
// error/ only.
//
// Rc<T>: a copy-on-write, reference-counted value.
//
// Expression trees are immutable once built, so copies share their nodes and a "deep copy"
// costs one increment; a writer calls make_mut(), which copies the node only when it is
// shared. The count is not atomic: every tree is only touched under the interpreter lock.
//
// Releasing a very deep tree must not recurse without bound, so destruction past a certain
// depth is deferred to a work list drained by the outermost release. Recursive value types
// (nested data) release their children through the same list: release_nested.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "util/stack_guard.hpp"

namespace orv {

namespace detail {
// Defers or runs `destroy(box)` depending on how deep the current release chain is.
void release_box(void* box, void (*destroy)(void*));

// The release chain: its depth and the work list's length. Initial-exec: glibc places them at
// load time, so that no thread's first release allocates them.
extern thread_local constinit int t_release_depth [[gnu::tls_model("initial-exec")]];
extern thread_local constinit std::size_t t_deferred_size [[gnu::tls_model("initial-exec")]];
inline constexpr int kMaxReleaseDepth = 512;
// The first levels of a release chain take a fixed, small amount of stack (well within the
// headroom every walk keeps), so they recurse without asking: releasing a shallow tree never
// needs the stack placed, which on a stack that is not the thread's own costs a call to the
// kernel per call into the library.
inline constexpr int kUncheckedReleaseDepth = 4;
bool enter_release_checked() noexcept;
void drain() noexcept;

// One level deeper in the release chain when it has room to recurse (true); then
// leave_release() must follow, which drains the work list when the chain ends there. Within the
// walks' window there is room without asking (releases stop at half the walks' headroom).
inline bool enter_release() noexcept {
  char probe;
  if (t_release_depth < kUncheckedReleaseDepth ||
      (t_release_depth < kMaxReleaseDepth && in_window(reinterpret_cast<std::intptr_t>(&probe), t_walk_window)))
      [[likely]] {
    ++t_release_depth;
    return true;
  }
  return enter_release_checked();
}
inline void leave_release() noexcept {
  if (--t_release_depth == 0 && t_deferred_size != 0) [[unlikely]]
    drain();
}
// Puts `destroy(box)` on the work list (the box is leaked when the list cannot grow).
void defer_release(void* box, void (*destroy)(void*)) noexcept;

template <class T>
void destroy_payload(void* p) {
  delete static_cast<T*>(p);
}

// Moves the payload to the heap and onto the work list; leaks it when not even that can be
// allocated (a union member's destructor never runs, so what it owns stays allocated).
template <class T>
[[gnu::noinline, gnu::cold]] void defer_nested(T& payload) noexcept {
  if (T* box = new (std::nothrow) T(std::move(payload))) {
    defer_release(box, &destroy_payload<T>);
    return;
  }
  union Leaked {
    T value;
    explicit Leaked(T&& v) : value(std::move(v)) {}
    ~Leaked() {}
  } leaked(std::move(payload));
}
}  // namespace detail

// Releases what a recursive value owns (the entries of its list, say) from its destructor:
// payload.clear() here while the release chain has room, else the payload goes to the heap and
// the work list, which the outermost release drains. Inlined, so that the compiler unrolls the
// recursion of shallow data as it does that of implicit destructors.
template <class T>
[[gnu::always_inline]] inline void release_nested(T& payload) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  if (detail::enter_release()) [[likely]] {
    payload.clear();
    detail::leave_release();
  } else {
    detail::defer_nested(payload);
  }
}

template <class T>
class Rc {
  struct Box {
    std::uint32_t count;
    T value;
    template <class... A>
    explicit Box(A&&... a) : count(1), value(std::forward<A>(a)...) {}
  };

 public:
  Rc() = delete;
  // Wraps a value; the only way to make a new Rc.
  Rc(T value) : box_(new Box(std::move(value))) {}  // NOLINT(google-explicit-constructor)
  template <class... A>
  static Rc make(A&&... a) {
    return Rc(new Box(std::forward<A>(a)...));
  }

  Rc(const Rc& o) noexcept : box_(o.box_) { ++box_->count; }
  Rc(Rc&& o) noexcept : box_(o.box_) { o.box_ = nullptr; }
  Rc& operator=(const Rc& o) noexcept {
    Box* b = o.box_;
    ++b->count;
    release();
    box_ = b;
    return *this;
  }
  Rc& operator=(Rc&& o) noexcept {
    if (this != &o) {
      release();
      box_ = o.box_;
      o.box_ = nullptr;
    }
    return *this;
  }
  ~Rc() { release(); }

  const T& operator*() const noexcept { return box_->value; }
  const T* operator->() const noexcept { return &box_->value; }
  const T& get() const noexcept { return box_->value; }

  bool unique() const noexcept { return box_->count == 1; }
  bool same_as(const Rc& o) const noexcept { return box_ == o.box_; }

  // Mutable access; copies the value first when another Rc shares it.
  T& make_mut() {
    if (box_->count != 1) {
      Box* fresh = new Box(box_->value);
      release();
      box_ = fresh;
    }
    return box_->value;
  }

  // Mutable access to a value that may be shared. Only for changes that no other owner can
  // observe (TermList appends past the end of every other owner's view).
  T& shared_mut_unchecked() noexcept { return box_->value; }

  // Moves the value out when this is the only owner, copies it otherwise.
  T take() && {
    if (box_->count == 1) return std::move(box_->value);
    return box_->value;
  }

 private:
  explicit Rc(Box* b) : box_(b) {}
  static void destroy(void* p) { delete static_cast<Box*>(p); }
  void release() noexcept {
    if (box_ != nullptr && --box_->count == 0) detail::release_box(box_, &Rc::destroy);
    box_ = nullptr;
  }

  Box* box_;
};

}  // namespace orv
