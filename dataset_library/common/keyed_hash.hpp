#pragma once
// Hashing of names and indices read from files. The readers keep everything in hash tables,
// so the hash is keyed with a per-process random secret (SipHash-1-3): a file cannot be
// crafted to make its names collide and turn every lookup into a scan.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace orv::ds {

std::uint64_t keyed_hash_bytes(const void* data, std::size_t len);

struct KeyedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return keyed_hash_bytes(s.data(), s.size()); }
  std::size_t operator()(const std::string& s) const { return keyed_hash_bytes(s.data(), s.size()); }
  std::size_t operator()(std::uint64_t v) const { return keyed_hash_bytes(&v, sizeof v); }
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
    const std::uint64_t v[2] = {p.first, p.second};
    return keyed_hash_bytes(v, sizeof v);
  }
};

struct StringEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace orv::ds
