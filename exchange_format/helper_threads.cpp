/*
 * Shares numbered pieces between the calling thread and a few jthreads: each thread claims the
 * next index from one atomic counter until it passes the count, and the number of helpers is read
 * once from the process's CPU affinity.
 */
#include "exchange_format/helper_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orv::xf {

namespace {

constexpr unsigned kMostHelpers = 3;

}  // namespace

unsigned helper_count() {
  static const unsigned count = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // Four allowed CPUs give min(3, 3) = 3 helpers, while one CPU or a failed affinity call gives
    // 0.
    return std::min<unsigned>(kMostHelpers, static_cast<unsigned>(std::max(cpus, 1) - 1));
  }();
  return count;
}

void run_pieces(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto take = [&]() noexcept {
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(k);
  };
  {
    std::vector<std::jthread> helpers;
    try {
      // No more helpers than pieces beyond the caller's own, so a count of 2 starts at most one
      // helper and a count of 0 or 1 starts none.
      const auto wanted = static_cast<unsigned>(std::min<std::size_t>(helper_count(), count > 0 ? count - 1 : 0));
      helpers.reserve(wanted);
      for (unsigned t = 0; t < wanted; ++t) helpers.emplace_back(take);
    } catch (const std::system_error&) {
      // Fewer helpers, or none: the pieces are shared among those there are.
    } catch (const std::bad_alloc&) {
    }
    take();
  }
}

}  // namespace orv::xf
