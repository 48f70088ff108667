#include "util/stack_guard.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include "error/error.hpp"

namespace orv {

namespace detail {

thread_local constinit std::intptr_t t_stack_low [[gnu::tls_model("initial-exec")]] = INTPTR_MAX;

namespace {

// Never assume more than this much stack below the first frame we see, whatever the thread
// reports (an unlimited rlimit reports absurd sizes for the main thread).
constexpr std::intptr_t kMaxAssumed = std::intptr_t{16} << 20;
constexpr std::intptr_t kFallback = std::intptr_t{1} << 20;
// How much further than a walk needs the main thread's stack is mapped at a time: the slow check
// runs once per this much stack, and the address space it holds back stays small.
constexpr std::intptr_t kAhead = std::intptr_t{256} << 10;
// The kernel keeps a growing stack this far above the mapping below it (its default gap).
constexpr std::intptr_t kGuardGap = std::intptr_t{1} << 20;

enum class Kind : unsigned char {
  Unset,
  Fixed,    // mapped whole: the mark is the bound
  Growing,  // the main thread's stack, mapped as it grows
  Guessed,  // the bounds could not be read; read again at the next slow check
};
struct Bounds {
  std::intptr_t hard_low;  // no stack below this, mapped or not
  Kind kind;
};
thread_local constinit Bounds t_bounds [[gnu::tls_model("initial-exec")]] = {0, Kind::Unset};

std::intptr_t page_down(std::intptr_t a, std::intptr_t page) { return a & ~(page - 1); }

// The mapping of the address space that holds an address, and the end of the one below it.
struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t below_end = 0;
  bool is_stack = false;
};

// One line of /proc/self/maps, "start-end perms offset dev inode path", or the head of a line
// longer than the buffer (`whole` false). True when its range holds `addr`.
bool read_mapping(std::string_view line, bool whole, std::uintptr_t addr, std::uintptr_t& below_end, Mapping& out) {
  const char* p = line.data();
  const char* e = p + line.size();
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  auto r = std::from_chars(p, e, start, 16);
  if (r.ec != std::errc() || r.ptr == e || *r.ptr != '-') return false;
  r = std::from_chars(r.ptr + 1, e, end, 16);
  if (r.ec != std::errc()) return false;
  if (addr < start || addr >= end) {
    below_end = end;
    return false;
  }
  out = Mapping{start, end, below_end, whole && line.ends_with(" [stack]")};
  return true;
}

// Reads /proc/self/maps into a buffer on the stack: memory may be short.
bool find_mapping(std::uintptr_t addr, Mapping& out) noexcept {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[2048];
  std::size_t have = 0;
  bool skipping = false;  // in the rest of a line longer than the buffer
  std::uintptr_t below_end = 0;
  bool found = false;
  while (!found) {
    const ssize_t n = ::read(fd, buf + have, sizeof buf - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    std::size_t pos = 0;
    while (!found) {
      const auto* nl = static_cast<const char*>(std::memchr(buf + pos, '\n', have - pos));
      if (nl == nullptr) break;
      const std::string_view line(buf + pos, static_cast<std::size_t>(nl - (buf + pos)));
      pos = static_cast<std::size_t>(nl - buf) + 1;
      if (skipping) {
        skipping = false;
        continue;
      }
      found = read_mapping(line, true, addr, below_end, out);
    }
    if (pos == 0 && have == sizeof buf) {
      if (!skipping) found = read_mapping(std::string_view(buf, have), false, addr, below_end, out);
      skipping = true;
      have = 0;
    } else {
      std::memmove(buf, buf + pos, have - pos);
      have -= pos;
    }
  }
  ::close(fd);
  return found;
}

// The main thread's stack, when `here` is on it: its bound from the stack limit and the mapping
// below, and the mark at what is mapped now.
bool set_up_growing(std::intptr_t here, std::intptr_t page) noexcept {
  if (::getpid() != ::gettid()) return false;
  Mapping m;
  if (!find_mapping(static_cast<std::uintptr_t>(here), m) || !m.is_stack) return false;
  const auto top = static_cast<std::intptr_t>(m.end);
  std::intptr_t hard = here - kMaxAssumed;
  rlimit rl;
  if (::getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      rl.rlim_cur < static_cast<rlim_t>(top))
    hard = std::max(hard, top - static_cast<std::intptr_t>(rl.rlim_cur));
  if (m.below_end != 0) hard = std::max(hard, static_cast<std::intptr_t>(m.below_end) + kGuardGap);
  hard = page_down(hard, page) + page;
  t_bounds = {hard, Kind::Growing};
  t_stack_low = std::max(static_cast<std::intptr_t>(m.start), hard);
  return true;
}

// A stack mapped whole: its bound as the thread reports it.
void set_up_fixed(std::intptr_t here) noexcept {
  std::intptr_t low = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
      pthread_attr_getguardsize(&attr, &guard);
      low = reinterpret_cast<std::intptr_t>(addr) + static_cast<std::intptr_t>(guard);
    }
    pthread_attr_destroy(&attr);
  }
  if (low == 0 || low >= here) {
    // Unread (memory may be short): a guess, never lowered by a later failure to read.
    if (t_bounds.kind == Kind::Guessed) return;
    low = here - kFallback;
    t_bounds = {low, Kind::Guessed};
  } else {
    low = std::max(low, here - kMaxAssumed);
    t_bounds = {low, Kind::Fixed};
  }
  t_stack_low = low;
}

// Maps the main thread's stack down to `low`. The kernel grows the stack when it writes there on
// our behalf, and reports EFAULT where an access of our own would end the process.
bool map_stack_down_to(std::intptr_t low) noexcept {
  return ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, reinterpret_cast<void*>(low)) == 0;
}

// Lowers the main thread's mark below `here - margin`: kAhead further when the address space
// allows, else as far as it does.
StackShortage grow(std::intptr_t here, std::intptr_t margin, std::intptr_t page) noexcept {
  // A frame below the mark: the stack is mapped down to it.
  if (here < t_stack_low) t_stack_low = page_down(here, page);
  const std::intptr_t need = page_down(here - margin, page);
  if (need >= t_stack_low) return StackShortage::None;
  const std::intptr_t hard = t_bounds.hard_low;
  if (need < hard) return StackShortage::Depth;
  std::intptr_t want = std::max(page_down(need - kAhead, page), hard);
  for (;;) {
    if (map_stack_down_to(want)) {
      t_stack_low = want;
      return StackShortage::None;
    }
    if (want >= need) return StackShortage::Memory;
    want = need - page_down((need - want) / 2, page);
  }
}

// Sets up or lowers the mark so that `margin` bytes remain below `here`.
[[gnu::noinline]] StackShortage make_stack_room(std::intptr_t here, std::size_t margin) noexcept {
  const auto page = static_cast<std::intptr_t>(::getpagesize());
  const Kind kind = t_bounds.kind;
  if (kind == Kind::Unset || kind == Kind::Guessed) {
    if (!set_up_growing(here, page)) set_up_fixed(here);
  }
  const auto m = static_cast<std::intptr_t>(margin);
  if (here - t_stack_low >= m) return StackShortage::None;
  if (t_bounds.kind != Kind::Growing) return StackShortage::Depth;
  return grow(here, m, page);
}

}  // namespace

}  // namespace detail

// On a cache line of its own: the walks' speed varied with where the compare fell.
[[gnu::aligned(64)]] StackShortage stack_shortage(std::size_t margin) noexcept {
  char probe;
  const auto here = reinterpret_cast<std::intptr_t>(&probe);
  // Signed: a frame below the mark, and the unset mark, take the slow path too.
  if (here - detail::t_stack_low < static_cast<std::intptr_t>(margin)) [[unlikely]]
    return detail::make_stack_room(here, margin);
  return StackShortage::None;
}

void throw_stack_shortage(StackShortage why) {
  if (why == StackShortage::Memory) throw Error(ErrorKind::MemoryError);
  throw Error(ErrorKind::RecursionError, "maximum recursion depth exceeded while walking an expression");
}

}  // namespace orv
