#pragma once
// Folder `dataset_library/qplib_format/`: parsing: reads QPLIB text into a plain struct
// (QplibModel) and regroups it as term data; src/qplib_format/convert turns those into a model.
//
// The QPLIB reader: the sections of a QPLIB text file, in file order and in one pass, into a
// QplibModel. The first problem met is a QplibParseError that names its line.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dataset_library/common/input_file.hpp"
#include "dataset_library/common/keyed_hash.hpp"
#include "dataset_library/common/line_splitter.hpp"
#include "dataset_library/common/text.hpp"

namespace orv::ds {

// Lines of an open file (see LineSplitter), counting every line read.
class QplibLineReader {
 public:
  enum class Status : std::uint8_t { Line, End, TooLong };

  explicit QplibLineReader(InputFile file) : file_(std::move(file)) {}
  // A line without its line feed (and carriage return before it). A read error or a line that
  // is not UTF-8 is End, and that line is not counted.
  Status next(std::string& line);
  std::uint64_t line_count() const { return count_; }

 private:
  InputFile file_;
  LineSplitter lines_;
  bool done_ = false;
  std::uint64_t count_ = 0;
};

struct QplibProblemType {
  std::uint8_t objective = 0;    // L 0, D 1, C 2, Q 3
  std::uint8_t variables = 0;    // C 0, B 1, M 2, I 3, G 4
  std::uint8_t constraints = 0;  // N 0, B 1, L 2, D 3, C 4, Q 5
};

enum class QplibVarType : std::uint8_t { Continuous = 0, Integer = 1, Binary = 2 };

using IndexPair = std::pair<std::uint64_t, std::uint64_t>;
using QuadraticMap = std::unordered_map<IndexPair, double, KeyedHash>;
using LinearMap = std::unordered_map<std::uint64_t, double, KeyedHash>;
using NameIndexMap = std::unordered_map<std::uint64_t, std::string, KeyedHash>;

// Indices are 0-based: the file's index minus one. An index 0 of the file, which the map
// sections take without checking, becomes 2^64 - 1, never a valid variable or constraint.
struct QplibModel {
  std::string name;
  QplibProblemType problem_type;
  std::uint8_t sense = 0;  // 0 minimise, 1 maximise
  std::uint64_t n = 0;
  std::uint64_t m = 0;
  QuadraticMap objective_quadratic;
  double linear_default = 0.0;
  LinearMap linear;
  double constant = 0.0;
  std::vector<QuadraticMap> constraint_quadratic;
  std::vector<LinearMap> constraint_linear;
  double infinity = 0.0;
  std::vector<std::uint64_t> lhs_indices;
  std::vector<double> lhs_values;
  std::vector<std::uint64_t> rhs_indices;
  std::vector<double> rhs_values;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<QplibVarType> var_types;
  double default_starting_x = 0.0;
  LinearMap starting_x;
  double default_starting_y = 0.0;
  LinearMap starting_y;
  double default_starting_z = 0.0;
  LinearMap starting_z;
  NameIndexMap var_names;
  NameIndexMap constr_names;
};

class QplibParseError : public std::exception {
 public:
  enum class Kind : std::uint8_t {
    InvalidProblemType,
    InvalidObjSense,
    InvalidVariableType,
    UnexpectedEndOfFile,
    LineFormat,
    ParseInt,
    ParseFloat,
    Io,
    AtLine,
    // An entry index outside its fixed-length section, or a size this machine cannot hold.
    IndexOutOfRange,
    SizeTooLarge,
  };

  QplibParseError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  static QplibParseError end_of_file(std::uint64_t line);
  static QplibParseError line_format(std::uint64_t line);

  Kind kind() const noexcept { return kind_; }
  // For AtLine: the wrapped error's kind and the line.
  Kind inner_kind() const noexcept { return inner_kind_; }
  std::uint64_t line() const noexcept { return line_; }
  const std::string& text() const noexcept { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

  // The error with the line attached (see the reader's rules).
  QplibParseError with_line(std::uint64_t line) const;

 private:
  Kind kind_;
  Kind inner_kind_ = Kind::Io;
  std::uint64_t line_ = 0;
  std::string inner_text_;
  std::string text_;
};

QplibModel read_qplib(QplibLineReader reader);
// Io (not wrapped) when the file cannot be opened.
QplibModel read_qplib_file(const std::string& path);

// Bounds and constraint sides whose magnitude reaches the file's infinity become -inf
// (lower bounds and lower sides) or +inf (upper bounds and upper sides), whatever their sign.
void clamp_infinity(QplibModel& model);

}  // namespace orv::ds
