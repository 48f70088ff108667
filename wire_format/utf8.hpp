#pragma once
// Strict UTF-8 validation, as protocol-buffers readers apply it to proto3 strings.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orv::wire {

// Validates from the first byte above 0x7F on.
bool utf8_tail_is_valid(const std::uint8_t* p, const std::uint8_t* end);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Most strings
// are short and ASCII, so that case stays inline.
inline bool utf8_is_valid(const std::uint8_t* p, const std::uint8_t* end) {
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
    p += 8;
  }
  for (; p < end; ++p)
    if (*p >= 0x80) return utf8_tail_is_valid(p, end);
  return true;
}

}  // namespace orv::wire
