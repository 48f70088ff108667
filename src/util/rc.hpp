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
// depth is deferred to a work list drained by the outermost release.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace orv {

namespace detail {
// Defers or runs `destroy(box)` depending on how deep the current release chain is.
void release_box(void* box, void (*destroy)(void*));
}  // namespace detail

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
