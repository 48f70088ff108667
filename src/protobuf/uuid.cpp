#include "protobuf/uuid.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <random>

namespace orv {

namespace {

// One generator per process, seeded from the operating system's random source. A forked child
// reseeds, so parent and child never hand out the same identities.
struct UuidSource {
  std::mt19937_64 engine;
  pid_t owner = -1;

  std::uint64_t next() {
    if (owner != getpid()) {
      std::random_device device;
      std::array<std::uint32_t, 8> seed{};
      for (std::uint32_t& s : seed) s = device();
      std::seed_seq seq(seed.begin(), seed.end());
      engine.seed(seq);
      owner = getpid();
    }
    return engine();
  }
};

UuidSource& source() {
  static UuidSource s;  // only used under the interpreter lock
  return s;
}

}  // namespace

std::string new_uuid_v4() {
  std::uint64_t hi = source().next();
  std::uint64_t lo = source().next();
  hi = (hi & ~0xF000ULL) | 0x4000ULL;                         // version 4
  lo = (lo & ~(0xC000ULL << 48)) | (0x8000ULL << 48);        // variant 10
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<std::uint8_t>(hi >> (56 - 8 * i));
    b[8 + i] = static_cast<std::uint8_t>(lo >> (56 - 8 * i));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0xF]);
  }
  return out;
}

}  // namespace orv
