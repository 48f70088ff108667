#include "util/stack_guard.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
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

thread_local constinit StackWindow t_walk_window [[gnu::tls_model("initial-exec")]] = {};
thread_local constinit Entries t_entries [[gnu::tls_model("initial-exec")]] = {};

namespace {

constexpr std::intptr_t kKiB = 1024;
constexpr std::intptr_t kMiB = 1024 * kKiB;
// Never assume more than this much stack below the first frame we see, whatever the thread
// reports (an unlimited rlimit reports absurd sizes for the main thread).
constexpr std::intptr_t kMaxAssumed = 16 * kMiB;
// The kernel places no mapping of its own choosing this close below the main thread's stack (it
// keeps at least this gap above the mappings it picks addresses for): a frame this close below
// the stack's top lies on the main thread's stack.
constexpr std::intptr_t kMainStackSpan = 128 * kMiB;
// How much further than a walk needs the main thread's stack is mapped at a time: the slow check
// runs once per this much stack, and the address space it holds back stays small.
constexpr std::intptr_t kAhead = 256 * kKiB;
// The kernel keeps a growing stack this far above the mapping below it (its default gap).
constexpr std::intptr_t kGuardGap = 1 * kMiB;
// The deepest any walk's level goes below its check is about 7 KiB (a problem rebuilt from
// bytes; replace calling back into Python takes 6 KiB, unwinding from a check 2 KiB): the
// headroom never falls below twice that, nor grows past what large stacks always had.
constexpr std::intptr_t kMinHeadroom = 16 * kKiB;
constexpr std::intptr_t kMaxHeadroom = 256 * kKiB;
// How far below the frame where the outermost walk or release on it began a stack that is not
// the thread's own is trusted. Nothing tells how large such a stack is: the mapping that holds it
// can be far larger (a malloc arena, the program break's heap, neighbours the kernel merged with
// it). A 64 KiB stack entered at its top keeps 24 KiB above the budget for its caller's frames,
// and a walk keeps 24 KiB below its start above the headroom (60 levels of text).
constexpr std::intptr_t kForeignBudget = 40 * kKiB;
constexpr std::intptr_t kForeignHeadroom = kMinHeadroom;

enum class Kind : unsigned char {
  Unset,
  Fixed,           // mapped whole: the mark is the bound
  Growing,         // the main thread's stack, mapped as it grows
  GrowingGuessed,  // the same while the memory map cannot be read: its top from the auxiliary vector
};
// The thread's own stack. Frames from `low` to `top` lie on it.
struct Stack {
  std::intptr_t low = 0;
  std::intptr_t top = 0;
  std::intptr_t hard_low = 0;  // no stack below this, mapped or not
  std::intptr_t mark = INTPTR_MAX;  // usable down to here
  std::intptr_t headroom = 0;
  Kind kind = Kind::Unset;
};
thread_local constinit Stack t_stack [[gnu::tls_model("initial-exec")]] = {};
// The stack that is not the thread's own (a coroutine's, an embedding host's fiber) on which the
// calls under way last walked, while t_entries.foreign; never mistaken for the thread's own. Its
// mapping is kept after the calls end, for the next call on it.
thread_local constinit ForeignStack t_foreign [[gnu::tls_model("initial-exec")]] = {};
// Releases recurse while their frames lie in this window: the floor is the mark raised by half the
// headroom.
thread_local constinit StackWindow t_release_window [[gnu::tls_model("initial-exec")]] = {};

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

enum class MapRead : unsigned char { Found, Absent, Unreadable };

// Reads /proc/self/maps into a buffer on the stack: memory may be short.
MapRead find_mapping(std::uintptr_t addr, Mapping& out) noexcept {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MapRead::Unreadable;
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
  return found ? MapRead::Found : MapRead::Absent;
}

std::intptr_t headroom_of(std::intptr_t stack_size, std::intptr_t page) {
  return std::clamp(page_down(stack_size / 16, page), kMinHeadroom, kMaxHeadroom);
}

// The window of frames that the checks let pass without a call: from `mark` raised by the
// headroom (half of it for releases) up to `top`. A frame outside it, below or above, takes the
// slow check, which finds the stack it lies on.
void set_window(std::intptr_t mark, std::intptr_t headroom, std::intptr_t top, bool foreign) noexcept {
  const auto span = [top](std::intptr_t floor) {
    return top > floor ? static_cast<std::uintptr_t>(top - floor) : std::uintptr_t{0};
  };
  t_walk_window.floor = mark + headroom;
  t_walk_window.span = span(t_walk_window.floor);
  t_release_window.floor = mark + headroom / 2;
  t_release_window.span = span(t_release_window.floor);
  t_entries.foreign = foreign;
}

void set_mark(std::intptr_t mark) noexcept {
  t_stack.mark = mark;
  set_window(mark, t_stack.headroom, t_stack.top, false);
}

void set_stack(Kind kind, std::intptr_t low, std::intptr_t top, std::intptr_t hard_low, std::intptr_t mark,
               std::intptr_t page) noexcept {
  t_stack.kind = kind;
  t_stack.low = low;
  t_stack.top = top;
  t_stack.hard_low = hard_low;
  t_stack.headroom = headroom_of(top - hard_low, page);
  set_mark(mark);
}

// The stack limit in bytes; 0 when there is none.
std::intptr_t stack_limit() noexcept {
  rlimit rl;
  if (::getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > INTPTR_MAX) return 0;
  return static_cast<std::intptr_t>(rl.rlim_cur);
}

// The lowest address the main thread's stack may reach: the stack limit below its top, the
// kernel's gap above the mapping below (when known), never beyond kMaxAssumed below `here`. Above
// `here` when the limit was lowered below what the stack already uses: no walk may go deeper.
std::intptr_t growing_bound(std::intptr_t top, std::intptr_t here, std::uintptr_t below_end, std::intptr_t page) {
  std::intptr_t hard = here - kMaxAssumed;
  if (const std::intptr_t limit = stack_limit(); limit != 0 && limit < top) hard = std::max(hard, top - limit);
  if (below_end != 0) hard = std::max(hard, static_cast<std::intptr_t>(below_end) + kGuardGap);
  return page_down(hard, page) + page;
}

// The main thread's stack as the memory map shows it: its bound, and the mark at what is mapped.
void set_up_growing(const Mapping& m, std::intptr_t here, std::intptr_t page) noexcept {
  const auto top = static_cast<std::intptr_t>(m.end);
  const std::intptr_t hard = growing_bound(top, here, m.below_end, page);
  const auto start = static_cast<std::intptr_t>(m.start);
  set_stack(Kind::Growing, std::min(start, top - kMainStackSpan), top, hard, std::max(start, hard), page);
}

// The top of the main thread's stack without the memory map: the kernel puts the program's path
// right below it, behind one null pointer, and the auxiliary vector points at that path.
std::intptr_t main_stack_top(std::intptr_t page) noexcept {
  const auto path = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (path == nullptr) return 0;
  const auto end = reinterpret_cast<std::intptr_t>(path) + static_cast<std::intptr_t>(std::strlen(path)) + 1 +
                   static_cast<std::intptr_t>(sizeof(void*));
  return page_down(end + page - 1, page);
}

// The main thread's stack while the memory map cannot be read (no free descriptor, no /proc),
// when `here` lies on it: its bound from the stack limit below the top; only the page of `here`
// is known to be mapped, the rest is mapped ahead through the kernel like any growth.
bool guess_growing(std::intptr_t here, std::intptr_t page) noexcept {
  const std::intptr_t top = main_stack_top(page);
  if (top <= here || top - here >= kMainStackSpan) return false;
  set_stack(Kind::GrowingGuessed, top - kMainStackSpan, top, growing_bound(top, here, 0, page), page_down(here, page),
            page);
  return true;
}

enum class ThreadStack : unsigned char { Known, Unread, Elsewhere };

// A stack the thread library made, mapped whole: its bounds as the thread reports them. The
// reported address already lies above the guard pages.
ThreadStack set_up_fixed(std::intptr_t here, std::intptr_t page) noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return ThreadStack::Unread;
  void* addr = nullptr;
  std::size_t size = 0;
  const bool read = pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr;
  pthread_attr_destroy(&attr);
  if (!read) return ThreadStack::Unread;
  const auto low = reinterpret_cast<std::intptr_t>(addr);
  const std::intptr_t top = low + static_cast<std::intptr_t>(size);
  if (low >= here || top < here) return ThreadStack::Elsewhere;
  const std::intptr_t bound = std::max(low, here - kMaxAssumed);
  set_stack(Kind::Fixed, bound, top, bound, bound, page);
  return ThreadStack::Known;
}

enum class Place : unsigned char { Own, Foreign, Unknown, NoMemory };

// A walk or release beginning at `here` on the foreign stack t_foreign.low..top: the budget below
// it, within the mapping.
void begin_on_foreign(std::intptr_t here) noexcept {
  t_foreign.start = here;
  t_foreign.bound = std::max(t_foreign.low, here - kForeignBudget);
}

// Whether every page from `low` up to `high` is mapped.
bool all_mapped(std::intptr_t low, std::intptr_t high, std::intptr_t page) noexcept {
  unsigned char pages[kForeignBudget / 1024 + 2];
  const std::intptr_t from = page_down(low, page);
  if (static_cast<std::size_t>((high - from) / page + 1) > sizeof pages) return false;
  return ::mincore(reinterpret_cast<void*>(from), static_cast<std::size_t>(high - from + 1), pages) == 0;
}

// A frame on a stack that is not the thread's own, in the mapping that holds it; Unknown when that
// mapping cannot be read.
Place place_foreign(std::intptr_t here, const Mapping* known) noexcept {
  Mapping m;
  if (known == nullptr) {
    if (find_mapping(static_cast<std::uintptr_t>(here), m) != MapRead::Found) return Place::Unknown;
    known = &m;
  }
  t_foreign.low = static_cast<std::intptr_t>(known->start);
  t_foreign.top = static_cast<std::intptr_t>(known->end);
  begin_on_foreign(here);
  return Place::Foreign;
}

// Finds the stack that `here` lies on: the thread's own (whose bounds are then learnt) or another.
Place place(std::intptr_t here, std::intptr_t page) noexcept {
  const bool main_thread = ::getpid() == ::gettid();
  Mapping m;
  MapRead map = MapRead::Absent;
  if (main_thread) {
    map = find_mapping(static_cast<std::uintptr_t>(here), m);
    if (map == MapRead::Found && m.is_stack) {
      set_up_growing(m, here, page);
      return Place::Own;
    }
    // Any other mapping holds another stack: the main thread's own is the one the map calls so.
    if (map == MapRead::Found) return place_foreign(here, &m);
    // A guess stays until the memory map can be read.
    if (map == MapRead::Unreadable && t_stack.kind == Kind::GrowingGuessed && here >= t_stack.low &&
        here < t_stack.top)
      return Place::Own;
  }
  switch (set_up_fixed(here, page)) {
    case ThreadStack::Known: return Place::Own;
    case ThreadStack::Unread:
      // The first thread's bounds come from the memory map, the others' from the thread library,
      // which fails only for want of memory.
      if (!main_thread || map != MapRead::Unreadable) return Place::NoMemory;
      break;
    case ThreadStack::Elsewhere: break;
  }
  // Without the map, nothing but the main thread's own stack can be placed.
  if (main_thread && map == MapRead::Unreadable) return guess_growing(here, page) ? Place::Own : Place::Unknown;
  return place_foreign(here, nullptr);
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
  if (here < t_stack.mark) set_mark(page_down(here, page));
  const std::intptr_t need = page_down(here - margin, page);
  if (need >= t_stack.mark) return StackShortage::None;
  const std::intptr_t hard = t_stack.hard_low;
  if (need < hard) return StackShortage::Depth;
  std::intptr_t want = std::max(page_down(need - kAhead, page), hard);
  for (;;) {
    if (map_stack_down_to(want)) {
      set_mark(want);
      return StackShortage::None;
    }
    if (want >= need) return StackShortage::Memory;
    want = need - page_down((need - want) / 2, page);
  }
}

bool on_own_stack(std::intptr_t here) noexcept {
  return t_stack.kind != Kind::Unset && here >= t_stack.low && here < t_stack.top;
}

// Sets up or lowers the mark so that the headroom (half of it for a release) and `extra` bytes
// remain below `here`, on whichever stack `here` lies.
[[gnu::noinline]] StackShortage make_stack_room(std::intptr_t here, std::intptr_t extra, bool release) noexcept {
  const auto page = static_cast<std::intptr_t>(::getpagesize());
  Place at = Place::Own;
  if (on_own_stack(here)) {
    if (t_stack.kind == Kind::GrowingGuessed) at = place(here, page);  // the map may be readable again
  } else if (here >= t_foreign.low && here < t_foreign.top) {
    if (t_entries.foreign) {
      // Above where the last walk on it began, that walk has returned: one begins here. (A frame
      // of another stack in the same mapping, above, begins one too; one below is refused.)
      if (here > t_foreign.start) begin_on_foreign(here);
      at = Place::Foreign;
    } else {
      // The mapping of an earlier call's stack: taken as it was while all the budget would use
      // below this frame is still mapped (one call to the kernel), else read anew, as the stack
      // may have been replaced by a smaller one.
      begin_on_foreign(here);
      at = all_mapped(t_foreign.bound, here, page) ? Place::Foreign : place(here, page);
    }
  } else {
    at = place(here, page);
  }
  switch (at) {
    case Place::NoMemory: return StackShortage::Memory;
    case Place::Unknown: return StackShortage::Depth;
    case Place::Foreign: {
      // Never mapped on demand: the mapping is all there is.
      const std::intptr_t margin = (release ? kForeignHeadroom / 2 : kForeignHeadroom) + extra;
      set_window(t_foreign.bound, kForeignHeadroom, t_foreign.start + 1, true);
      return here - t_foreign.bound >= margin ? StackShortage::None : StackShortage::Depth;
    }
    case Place::Own: break;
  }
  if (t_entries.foreign) set_mark(t_stack.mark);
  const std::intptr_t margin = (release ? t_stack.headroom / 2 : t_stack.headroom) + extra;
  if (here - t_stack.mark >= margin) return StackShortage::None;
  if (t_stack.kind == Kind::Growing || t_stack.kind == Kind::GrowingGuessed) return grow(here, margin, page);
  return StackShortage::Depth;
}

}  // namespace

void save_foreign(ForeignWindows& to) noexcept { to = ForeignWindows{t_walk_window, t_release_window, t_foreign}; }

void restore_foreign(const ForeignWindows& from) noexcept {
  t_walk_window = from.walk;
  t_release_window = from.release;
  t_foreign = from.stack;
  t_entries.foreign = true;
}

void forget_foreign() noexcept {
  if (t_stack.kind != Kind::Unset) {
    set_mark(t_stack.mark);
  } else {
    t_walk_window = StackWindow{};
    t_release_window = StackWindow{};
    t_entries.foreign = false;
  }
}

}  // namespace detail

// On a cache line of its own: the walks' speed varied with where the compare fell.
[[gnu::aligned(64)]] StackShortage stack_shortage() noexcept {
  char probe;
  const auto here = reinterpret_cast<std::intptr_t>(&probe);
  if (!detail::in_window(here, detail::t_walk_window)) [[unlikely]]
    return detail::make_stack_room(here, 0, false);
  return StackShortage::None;
}

StackShortage stack_shortage(std::size_t bytes) noexcept {
  char probe;
  const auto here = reinterpret_cast<std::intptr_t>(&probe);
  const auto extra = static_cast<std::intptr_t>(std::min<std::size_t>(bytes, INTPTR_MAX / 4));
  // Signed: the unset floor takes the slow path too.
  if (!detail::in_window(here, detail::t_walk_window) || here - detail::t_walk_window.floor < extra)
    return detail::make_stack_room(here, extra, false);
  return StackShortage::None;
}

bool release_stack_short() noexcept {
  char probe;
  const auto here = reinterpret_cast<std::intptr_t>(&probe);
  if (!detail::in_window(here, detail::t_release_window)) [[unlikely]]
    return detail::make_stack_room(here, 0, true) != StackShortage::None;
  return false;
}

void throw_stack_shortage(StackShortage why) {
  if (why == StackShortage::Memory) throw Error(ErrorKind::MemoryError);
  throw Error(ErrorKind::RecursionError, "maximum recursion depth exceeded while walking an expression");
}

}  // namespace orv
