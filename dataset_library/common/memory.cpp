/*
 * Reports physical memory as the page count times the page size from sysconf. An unknown count or
 * size gives the largest 64-bit value, and the 128-bit product is clamped to that value.
 */
#include "dataset_library/common/memory.hpp"

#include <limits>
#include <unistd.h>

namespace orv::ds {

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  const unsigned __int128 bytes = static_cast<unsigned __int128>(pages) * static_cast<unsigned __int128>(page_size);
  if (bytes > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace orv::ds
