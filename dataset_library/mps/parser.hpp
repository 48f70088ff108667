#pragma once
// Folder `dataset_library/mps/`: parsing: reads MPS text into a plain struct (MpsModel);
// src/mps/convert turns that struct into a model.
//
// The MPS reader: a free-format MPS file, gzip-compressed or plain, into an MpsModel of named
// rows, coefficients, right-hand sides, bounds and column classes. It checks the shape of
// every line and stops at the first one it cannot accept; it does not check the model
// otherwise. Input that cannot be read whole is an error: nothing is silently left out.
#include <cstdint>
#include <string>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include "dataset_library/common/error.hpp"
#include "dataset_library/common/input_file.hpp"
#include "dataset_library/common/keyed_hash.hpp"

namespace orv::ds {

// Insertion-ordered; removing a key moves the last entry into its place (unordered_erase).
template <class V>
using NameMap = tsl::ordered_map<std::string, V, KeyedHash, StringEq, std::allocator<std::pair<std::string, V>>,
                                 std::vector<std::pair<std::string, V>>>;
using NameSet = tsl::ordered_set<std::string, KeyedHash, StringEq, std::allocator<std::string>,
                                 std::vector<std::string>>;

struct MpsModel {
  std::string name;
  std::string objective_row;  // the first N row; empty until one is seen
  NameMap<double> objective;
  NameMap<NameMap<double>> rows;  // every row of ROWS, N rows and RANGES copies included
  NameMap<double> rhs;
  NameMap<double> upper_bounds;
  NameMap<double> lower_bounds;
  NameSet integer_columns;
  NameSet binary_columns;
  NameSet continuous_columns;
  NameSet equality_rows;
  NameSet greater_rows;
  NameSet less_rows;
  bool maximize = false;
};

enum class MpsParseErrorKind : std::uint8_t {
  UnknownRowName,
  InvalidRowType,
  InvalidBoundType,
  InvalidHeaderLine,
  InvalidMarker,
  InvalidObjsense,
  Io,
  ParseFloat,
  MalformedLine,
  Gzip,         // corrupt or cut short, with the line where it shows
  InvalidUtf8,  // a line other than a comment, with its number
};

class MpsParseError : public KindedError<MpsParseErrorKind> {
 public:
  using KindedError::KindedError;
};

// Throws MpsParseError, also for read and decoding errors.
MpsModel read_mps(InputFile file);
// Io when the file cannot be opened.
MpsModel read_mps_file(const std::string& path);

}  // namespace orv::ds
