#pragma once
// What memory can hold: sizes computed from user input (a sequence's reported length, a
// shape, drawn lengths) are checked here before anything is allocated or read, because the
// system may grant a huge allocation lazily and then run out of memory while it is filled.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// The most bytes this process can ever hold at once: the machine's physical memory, or what
// an address-space or data limit leaves of it.
std::uint64_t memory_capacity();

// True when `count` items of `item_size` bytes each fit in memory_capacity().
bool fits_in_memory(std::uint64_t count, std::uint64_t item_size);

// MemoryError "<what>, more than memory can hold".
[[noreturn]] void raise_too_large(const std::string& what);

// The number of elements of a dense array of `shape` (0 when an axis is empty), checked at
// `item_size` bytes each: MemoryError "<what> of shape [a, b] needs N elements, more than
// memory can hold" when memory could never hold them.
std::uint64_t dense_element_count(std::string_view what, std::span<const std::uint64_t> shape, std::size_t item_size);

}  // namespace orv
