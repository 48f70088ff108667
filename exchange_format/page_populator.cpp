#include "exchange_format/page_populator.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <stop_token>
#include <system_error>

#include "exchange_format/helper_threads.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace orv::xf {

namespace {

// Cleared when the kernel does not know the request: it is not tried again.
std::atomic<bool> g_supported{true};

// A range is mapped in pieces that the threads take in turn from its start, so that the pages
// nearest the writer come first.
constexpr std::uintptr_t kPieceBytes = std::uintptr_t{2} << 20;
// Smaller ranges are not worth a thread.
constexpr std::uintptr_t kLeastBytes = std::uintptr_t{4} << 20;

}  // namespace

struct PageRange {
  std::uintptr_t end = 0;
  std::atomic<std::uintptr_t> next{0};
  // Helpers still at it.
  std::atomic<unsigned> running{0};

  std::size_t pieces() const {
    return static_cast<std::size_t>((end - next.load(std::memory_order_relaxed) + kPieceBytes - 1) / kPieceBytes);
  }

  // Maps pieces until there are none left or `stop` is requested; a piece taken is mapped.
  void populate(std::stop_token stop = {}) {
    for (;;) {
      if (stop.stop_requested() || !g_supported.load(std::memory_order_relaxed)) return;
      const std::uintptr_t at = next.fetch_add(kPieceBytes, std::memory_order_relaxed);
      if (at >= end) return;
      const auto n = static_cast<std::size_t>(std::min(kPieceBytes, end - at));
      // Other failures (memory short, say) leave the rest to the writer's own faults.
      if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        g_supported.store(false, std::memory_order_relaxed);
    }
  }
};

namespace {

// The whole pages within [begin, end) as a range to map; null when not worth it.
std::shared_ptr<PageRange> range_of(char* begin, char* end) {
  if (helper_count() == 0 || !g_supported.load(std::memory_order_relaxed)) return nullptr;
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (last <= first || last - first < kLeastBytes) return nullptr;
  try {
    auto range = std::make_shared<PageRange>();
    range->end = last;
    range->next.store(first, std::memory_order_relaxed);
    return range;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Up to `count` helpers (no more than helper_count()) that map the range.
void add_helpers(std::vector<std::jthread>& helpers, const std::shared_ptr<PageRange>& range, std::size_t count) {
  try {
    for (std::size_t k = 0; k < std::min<std::size_t>(count, helper_count()); ++k) {
      range->running.fetch_add(1, std::memory_order_relaxed);
      try {
        helpers.emplace_back([range](std::stop_token stop) {
          range->populate(stop);
          range->running.fetch_sub(1, std::memory_order_release);
        });
      } catch (...) {
        range->running.fetch_sub(1, std::memory_order_relaxed);
        throw;
      }
    }
  } catch (const std::system_error&) {
    // Fewer helpers, or none: what is left is mapped by whoever writes it.
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void PagePopulator::start(char* begin, char* end) {
  // Helpers that are done are joined (at once) rather than kept.
  std::erase_if(groups_, [](const Group& g) { return g.range->running.load(std::memory_order_acquire) == 0; });
  const std::shared_ptr<PageRange> range = range_of(begin, end);
  if (range == nullptr) return;
  try {
    groups_.push_back(Group{range, {}});
  } catch (const std::bad_alloc&) {
    return;
  }
  add_helpers(groups_.back().helpers, range, range->pieces());
}

namespace {

// Joins helpers without asking them to stop (as destroying them would).
void join_all(std::vector<std::jthread>& helpers) {
  for (std::jthread& helper : helpers)
    if (helper.joinable()) helper.join();
  helpers.clear();
}

}  // namespace

void PagePopulator::wait() {
  for (Group& g : groups_) join_all(g.helpers);
  groups_.clear();
}

void PagePopulator::cancel() {
  for (Group& g : groups_)
    for (std::jthread& helper : g.helpers) helper.request_stop();
  groups_.clear();
}

void PagePopulator::populate(char* begin, char* end) {
  const std::shared_ptr<PageRange> range = range_of(begin, end);
  if (range == nullptr) return;
  std::vector<std::jthread> helpers;
  add_helpers(helpers, range, range->pieces() - 1);
  range->populate();
  join_all(helpers);
}

}  // namespace orv::xf
