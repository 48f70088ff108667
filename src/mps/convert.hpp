#pragma once
// Folder `mps/`: conversion to a model: the MpsModel that dataset_library/mps/parser reads becomes
// a standard form, the symbolic problem and its instance data. Uses dataset_library/, binding/,
// error/, model/ and the interpreter's instance data.
//
// MPS models into the standard form (flat arrays of three column classes) and the standard
// form into the fixed symbolic model whose numbers are all placeholders.
#include <cstdint>
#include <string>
#include <vector>

#include "dataset_library/mps/parser.hpp"
#include "model/problem.hpp"

namespace orv {

struct MpsStandardForm {
  std::string name;
  bool maximize = false;
  std::uint64_t nb = 0;
  std::uint64_t ni = 0;
  std::uint64_t nr = 0;
  // One entry per row of the model, N rows and RANGES copies included.
  std::vector<double> b;
  std::vector<std::uint64_t> eq_idx;
  std::vector<std::uint64_t> lte_idx;
  std::vector<std::uint64_t> gte_idx;
  std::vector<std::vector<double>> eb, ei, er;
  std::vector<std::vector<std::uint64_t>> colb, coli, colr;
  std::vector<double> li, ui, lr, ur;
  // Empty, or one entry per column of the class.
  std::vector<double> cb, ci, cr;
};

MpsStandardForm mps_to_arrays(ds::MpsModel model);

// Reads only the name, the sense, the class sizes and whether each objective array is empty.
Problem build_mps_problem(const MpsStandardForm& form);

}  // namespace orv
