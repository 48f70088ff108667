#pragma once
// The built-in statistics of the instances of the MIPLIB and QPLIB collections, one row per
// instance in the published tables' order; available whether or not an instance is cached.
#include <cstdint>
#include <span>

namespace orv::ds {

struct InstanceStat {
  const char* name;
  // Variables, constraints, binary, integer and continuous variables, non-zero coefficients.
  std::uint64_t counts[6];
};

std::span<const InstanceStat> miplib_statistics();
std::span<const InstanceStat> qplib_statistics();

}  // namespace orv::ds
