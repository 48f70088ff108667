#pragma once
// QPLIB term data: the parsed file regrouped by variable class (binary, integer, real), with
// every variable numbered within its class and every term filed under the classes of its
// variables. The symbolic problem and the instance-data dictionary are both read from it.
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "dataset_library/qplib_format/parser.hpp"

namespace orv::ds {

// Variable classes, in this order everywhere.
enum class VarClass : std::uint8_t { Binary = 0, Integer = 1, Real = 2 };
inline constexpr VarClass kVarClasses[] = {VarClass::Binary, VarClass::Integer, VarClass::Real};

// Pairs of classes of quadratic terms, in storage order; a mixed pair names the class first in
// the order b, i, r first.
enum class Pair : std::uint8_t { BB = 0, II = 1, RR = 2, BI = 3, BR = 4, IR = 5 };
inline constexpr Pair kPairs[] = {Pair::BB, Pair::II, Pair::RR, Pair::BI, Pair::BR, Pair::IR};

const char* class_letter(VarClass c);  // "b", "i", "r"
const char* pair_name(Pair p);         // "bb", "ii", ...
VarClass pair_first(Pair p);
VarClass pair_second(Pair p);

struct QplibQuadraticTerms {
  // Per pair: the coefficients, and (position of the first variable, position of the second)
  // within their classes, entry by entry.
  std::array<std::vector<double>, 6> coefficients;
  std::array<std::vector<IndexPair>, 6> columns;

  const std::vector<double>& coefficients_of(Pair p) const { return coefficients[static_cast<std::size_t>(p)]; }
  const std::vector<IndexPair>& columns_of(Pair p) const { return columns[static_cast<std::size_t>(p)]; }
};

struct QplibLinearTerms {
  std::array<std::vector<double>, 3> coefficients;
  std::array<std::vector<std::uint64_t>, 3> columns;

  const std::vector<double>& coefficients_of(VarClass c) const { return coefficients[static_cast<std::size_t>(c)]; }
  const std::vector<std::uint64_t>& columns_of(VarClass c) const { return columns[static_cast<std::size_t>(c)]; }
};

struct QplibTermData {
  std::string name;
  std::uint8_t sense = 0;
  std::uint64_t nb = 0;
  std::uint64_t ni = 0;
  std::uint64_t nr = 0;
  std::uint64_t m = 0;
  double constant = 0.0;
  std::vector<double> ui, li, ur, lr;
  QplibQuadraticTerms objective_terms;
  std::vector<double> b0_b, b0_i, b0_r;
  std::vector<QplibQuadraticTerms> constraint_quadratic_terms;
  std::vector<QplibLinearTerms> constraint_linear_terms;
  std::vector<double> constr_c_l;
  std::vector<std::uint64_t> gte_idx;
  std::vector<double> constr_c_u;
  std::vector<std::uint64_t> lte_idx;

  std::uint64_t size_of(VarClass c) const { return c == VarClass::Binary ? nb : c == VarClass::Integer ? ni : nr; }
  const std::vector<double>& linear_objective(VarClass c) const {
    return c == VarClass::Binary ? b0_b : c == VarClass::Integer ? b0_i : b0_r;
  }
};

// A term whose variable does not exist.
class QplibTermError : public std::exception {
 public:
  explicit QplibTermError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

QplibTermData build_qplib_instance_data(const QplibModel& model);

}  // namespace orv::ds
