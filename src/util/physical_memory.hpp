#pragma once
// The machine's physical memory: what no single result can outgrow.
#include <unistd.h>

#include <cstdint>
#include <limits>

namespace orv {

// In bytes; the largest 64-bit number when the system does not tell.
inline std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  const unsigned __int128 bytes = static_cast<unsigned __int128>(pages) * static_cast<unsigned __int128>(page_size);
  return bytes > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(bytes);
}

}  // namespace orv
