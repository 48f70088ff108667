/*
 * Estimates how many bytes the process can still hold and refuses larger sizes with a MemoryError.
 * memory_capacity starts from physical memory. When an address-space or data rlimit is set, it
 * reads /proc/self/statm and takes what is already mapped off each limit. fits_in_memory and
 * dense_element_count use that estimate, and fits_in_memory skips it for requests of 1 MiB or
 * less.
 */
#include "util/memory_capacity.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "error/error.hpp"
#include "util/value_text.hpp"

namespace orv {

namespace {

// Below this many bytes nothing is worth a system call.
constexpr std::uint64_t kAlwaysFits = std::uint64_t{1} << 20;

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  // The product is formed in 128 bits so that pages times page size cannot wrap, and a result past
  // 64 bits saturates.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(pages) * static_cast<unsigned __int128>(page_size);
  return bytes > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                           : static_cast<std::uint64_t>(bytes);
}

// What this process maps now, in bytes: all of its address space, and its data (what the
// data limit counts); zeros when they cannot be read.
struct Mapped {
  std::uint64_t total = 0;
  std::uint64_t data = 0;
};

Mapped mapped_bytes() {
  Mapped out;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return out;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  // statm's fields are page counts, with the total size first and data sixth; when fewer than six
  // are read, both stay zero and the limits then count nothing as in use.
  const int read = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data);
  std::fclose(f);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (read != 6 || page_size <= 0) return out;
  out.total = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(page_size);
  out.data = static_cast<std::uint64_t>(data) * static_cast<std::uint64_t>(page_size);
  return out;
}

// What a limit leaves once `in_use` bytes are taken.
std::uint64_t left_of(rlim_t limit, std::uint64_t in_use) {
  const auto cur = static_cast<std::uint64_t>(limit);
  // Saturates at zero, so a process already past its limit gets capacity 0 and every request above
  // 1 MiB then fails.
  return cur > in_use ? cur - in_use : 0;
}

}  // namespace

std::uint64_t memory_capacity() {
  std::uint64_t capacity = physical_memory();
  rlimit as{}, data{};
  const bool as_limited = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
  const bool data_limited = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
  // statm is read only when some limit is set, and that one read serves both limits.
  if (as_limited || data_limited) {
    const Mapped in_use = mapped_bytes();
    if (as_limited) capacity = std::min(capacity, left_of(as.rlim_cur, in_use.total));
    if (data_limited) capacity = std::min(capacity, left_of(data.rlim_cur, in_use.data));
  }
  return capacity;
}

bool fits_in_memory(std::uint64_t count, std::uint64_t item_size) {
  // The product is widened to 128 bits, where two 64-bit factors cannot overflow.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(count) * item_size;
  if (bytes <= kAlwaysFits) return true;
  return bytes <= memory_capacity();
}

void raise_too_large(const std::string& what) {
  raise(ErrorKind::MemoryError, what + ", more than memory can hold");
}

std::uint64_t dense_element_count(std::string_view what, std::span<const std::uint64_t> shape, std::size_t item_size) {
  // An empty axis returns 0 before the product is formed, so [0, 2^40, 2^40] is not reported as
  // overflowing.
  if (std::find(shape.begin(), shape.end(), std::uint64_t{0}) != shape.end()) return 0;
  std::uint64_t count = 1;
  bool overflow = false;
  // Keeps multiplying after a wrap but remembers that it happened: [2^32, 2^32] wraps to 0 and is
  // reported as needing over 2^64 - 1 elements.
  for (std::uint64_t len : shape) overflow = __builtin_mul_overflow(count, len, &count) || overflow;
  if (overflow || !fits_in_memory(count, item_size))
    raise_too_large(std::string(what) + " of shape " + index_list_text(shape) + " needs " +
                    (overflow ? "over " + std::to_string(std::numeric_limits<std::uint64_t>::max())
                              : std::to_string(count)) +
                    " elements");
  return count;
}

}  // namespace orv
