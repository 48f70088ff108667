/*
 * Hashes bytes with SipHash-1-3 keyed by two 64-bit words drawn from std::random_device once per
 * process, on first use. Input is absorbed in 8-byte words in host byte order, and the last word
 * packs the length's low byte above the leftover tail bytes.
 */
#include "dataset_library/common/keyed_hash.hpp"

#include <cstring>
#include <random>

namespace orv::ds {

namespace {

struct Key {
  std::uint64_t k0, k1;
};

Key make_key() {
  std::random_device rd;
  auto word = [&] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
  return {word(), word()};
}

const Key& secret() {
  static const Key key = make_key();
  return key;
}

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t keyed_hash_bytes(const void* data, std::size_t len) {
  const Key& k = secret();
  State s{k.k0 ^ 0x736f6d6570736575ULL, k.k1 ^ 0x646f72616e646f6dULL, k.k0 ^ 0x6c7967656e657261ULL,
          k.k1 ^ 0x7465646279746573ULL};
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t full = len & ~static_cast<std::size_t>(7);
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m;
    std::memcpy(&m, p + i, 8);
    s.absorb(m);
  }
  // For example, 13 bytes give one full word, then a word with 13 in its top byte and bytes 8 to
  // 12 in its low five.
  std::uint64_t last = static_cast<std::uint64_t>(len) << 56;
  for (std::size_t i = full; i < len; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - full));
  s.absorb(last);
  s.v2 ^= 0xff;
  // One round for each absorbed word, then three rounds to finish.
  s.round(), s.round(), s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace orv::ds
