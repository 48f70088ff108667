#pragma once
// Folder `generation/`: random instance data (instance_data/) and the range syntax of its
// parameters (range/). Uses binding/, python_values/, interpreter/, util/ and dataset_library/.
//
// Random instance data: the Xoshiro256** generator, uniform draws from value and size ranges,
// and whole placeholder values (scalars, dense arrays, jagged arrays). The stream of outputs
// each draw consumes is fixed, so that seeded results reproduce exactly.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "generation/instance_data/hint.hpp"
#include "interpreter/instance_data/instance_data.hpp"

namespace orv {

struct Xoshiro256 {
  std::uint64_t s[4];

  std::uint64_t next_u64() {
    const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
};

// The state SplitMix64 gives for the seed (the seed-0 state when all four words are 0).
Xoshiro256 seed_generator_from_u64(std::uint64_t seed);
// 32 bytes of the operating system's random source; OSError "from_entropy failed: ..."
// when the source fails.
Xoshiro256 seed_generator_from_entropy();

// One element value: the emptiness test, the draw, and for integer data the whole number.
// ValueError "cannot sample empty range" or "Uniform::new_inclusive: range overflow".
double sample_scalar_in_range(const PyValueRange& range, Xoshiro256& rng, bool integer);
std::uint64_t sample_size_in_bounds(const PySizeRange& range, Xoshiro256& rng);

// One entry per dimension: a fixed length, or none when the length is drawn.
using Dimension = std::optional<std::uint64_t>;

// `name` is the placeholder's, for the MemoryError of a value that memory could never hold.
InstanceDataValue random_placeholder_value(Xoshiro256& rng, bool integer, std::span<const Dimension> dims, bool jagged,
                                           const InstanceDataHint& hint, std::string_view name);

}  // namespace orv
