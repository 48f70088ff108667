#pragma once
// The machine's physical memory, for refusing sizes that could never be held.
#include <cstdint>

namespace orv::ds {

// Bytes of physical memory; the largest 64-bit value when the system does not say.
std::uint64_t physical_memory_bytes();

}  // namespace orv::ds
