/*
 * Reads a QPLIB text file section by section into a QplibModel. A QplibLineReader hands out
 * counted lines, and Parser::read pulls data lines through next_data_line, which skips blank and
 * comment lines. The three-letter problem type decides which optional sections are read. Parsing
 * helpers report faults through fail_here, which attaches the count of the last line read;
 * end-of-file and line-format errors carry their line already. Indices checked against a fixed
 * length become 0-based here, while sparse map sections store the file index minus one unchecked,
 * and clamp_infinity is a separate step a caller applies to a finished model.
 */
#include "dataset_library/qplib_format/parser.hpp"

#include <cstring>
#include <limits>
#include <string_view>

#include "dataset_library/common/memory.hpp"

namespace orv::ds {

// ---------------------------------------------------------------------------------------------
// Errors.

QplibParseError QplibParseError::end_of_file(std::uint64_t line) {
  QplibParseError e(Kind::UnexpectedEndOfFile, "Unexpected end of file at line " + std::to_string(line));
  e.line_ = line;
  return e;
}

QplibParseError QplibParseError::line_format(std::uint64_t line) {
  QplibParseError e(Kind::LineFormat, "Line " + std::to_string(line) + " did not match expected formatting");
  e.line_ = line;
  return e;
}

QplibParseError QplibParseError::with_line(std::uint64_t line) const {
  // End-of-file and line-format errors already name their line and are returned unchanged.
  if (kind_ == Kind::UnexpectedEndOfFile || kind_ == Kind::LineFormat) return *this;
  QplibParseError e = *this;
  // The first wrap keeps the original kind and text; wrapping an AtLine again rebuilds its text
  // from that kept text, so only one "(at line N)" ever appears.
  if (kind_ != Kind::AtLine) {
    e.kind_ = Kind::AtLine;
    e.inner_kind_ = kind_;
    e.inner_text_ = text_;
  }
  e.line_ = line;
  e.text_ = e.inner_text_ + " (at line " + std::to_string(line) + ")";
  return e;
}

// ---------------------------------------------------------------------------------------------
// Lines.

QplibLineReader::Status QplibLineReader::next(std::string& line) {
  // After a line that is not UTF-8, the reader stays at End for every later call.
  if (done_) {
    line.clear();
    return Status::End;
  }
  switch (lines_.next(line, [this](char* buf, std::size_t n) { return file_.read(buf, n); })) {
    case LineSplitter::Status::Line: break;
    case LineSplitter::Status::TooLong:
      // A too-long line still counts, so the error raised for it names its own line number.
      ++count_;
      return Status::TooLong;
    case LineSplitter::Status::End:
    // A read failure is reported as End, so the parser sees it as an unexpected end of file.
    case LineSplitter::Status::Failed: return Status::End;
  }
  // The rejected line is not counted, so an end-of-file error names the last valid line.
  if (!is_valid_utf8(line)) {
    done_ = true;
    return Status::End;
  }
  ++count_;
  return Status::Line;
}

// ---------------------------------------------------------------------------------------------
// Reader.

namespace {

using Kind = QplibParseError::Kind;

// Bytes that each declared variable or constraint may come to hold in the model, the term
// data and the Python dictionary built from them, at most.
constexpr std::uint64_t kBytesPerVariable = 256;
// check_sizes multiplies the declared counts by these and compares the result with physical memory
// before any vector is sized.
constexpr std::uint64_t kBytesPerConstraint = 2048;

bool is_comment_line(std::string_view line) {
  const std::string_view rest = trim_start(line);
  // A blank or white-space-only line counts as a comment and is skipped.
  return rest.empty() || rest[0] == '!' || rest[0] == '#' || rest[0] == '%';
}

bool is_comment_piece(std::string_view piece) {
  const std::string_view rest = trim_start(piece);
  // Unlike is_comment_line, an empty piece is not a comment, so doubled spaces yield an empty
  // field that later fails to parse.
  return !rest.empty() && (rest[0] == '!' || rest[0] == '#' || rest[0] == '%');
}

// Codes come from parse_problem_type. Objective L (0) has no quadratic objective section;
// constraints N (0) and B (1) have no constraint sections, L (2) has only linear ones, and D, C
// and Q (3 to 5) add a quadratic constraint section.
bool objective_has_quadratic(const QplibProblemType& t) { return t.objective != 0; }
bool constraints_exist(const QplibProblemType& t) { return t.constraints >= 2; }
bool constraints_have_quadratic(const QplibProblemType& t) { return t.constraints >= 3; }

QplibParseError out_of_range(std::uint64_t index, std::uint64_t length) {
  return QplibParseError(Kind::IndexOutOfRange, "index " + std::to_string(index) + " is out of range for " +
                                                    std::to_string(length) + (length == 1 ? " entry" : " entries"));
}

class Parser {
 public:
  explicit Parser(QplibLineReader reader) : r_(std::move(reader)) {}

  QplibModel read() {
    QplibModel m;
    // The first three data lines are the name, the problem type and the objective sense; only the
    // first field of each is used.
    m.name = std::string(first_field(next_data_line()));
    m.problem_type = parse_problem_type(first_field(next_data_line()));
    m.sense = parse_objective_sense(first_field(next_data_line()));
    const QplibProblemType& type = m.problem_type;
    m.n = read_count_line();
    // The constraint count is not known yet, so only the variables are checked here; the second
    // check covers both counts together.
    check_sizes(m.n, 0, "variables", m.n);
    if (constraints_exist(type)) {
      m.m = read_count_line();
      check_sizes(m.n, m.m, "constraints", m.m);
    }
    if (objective_has_quadratic(type)) read_objective_quadratic(m.objective_quadratic);
    m.linear_default = read_float_line();
    read_sparse_vector(m.linear);
    m.constant = read_float_line();
    if (constraints_have_quadratic(type)) read_constraint_quadratic(m.m, m.constraint_quadratic);
    if (constraints_exist(type)) read_constraint_linear(m.m, m.constraint_linear);
    // The file's infinity comes before the constraint sides, which are filtered against it.
    m.infinity = read_float_line();
    if (constraints_exist(type)) {
      // Left sides are read before right sides; each keeps only the entries whose magnitude is not
      // exactly the file's infinity.
      sparse_non_default(read_dense_vector(m.m), m.infinity, m.lhs_indices, m.lhs_values);
      sparse_non_default(read_dense_vector(m.m), m.infinity, m.rhs_indices, m.rhs_values);
    }
    // Variables code B (1) has no bounds section; every variable gets bounds 0 and 1.
    if (type.variables != 1) {
      m.lower = read_dense_vector(m.n);
      m.upper = read_dense_vector(m.n);
    } else {
      m.lower.assign(m.n, 0.0);
      m.upper.assign(m.n, 1.0);
    }
    switch (type.variables) {
      case 0:
        m.var_types.assign(m.n, QplibVarType::Continuous);
        break;
      case 1:
        m.var_types.assign(m.n, QplibVarType::Binary);
        break;
      case 3:
        m.var_types.assign(m.n, QplibVarType::Integer);
        break;
      default:
        m.var_types = read_variable_types(m.n);
        break;
    }
    if (type.variables >= 2) detect_binary_variables(m);
    m.default_starting_x = read_float_line();
    read_sparse_vector(m.starting_x);
    if (constraints_exist(type)) {
      m.default_starting_y = read_float_line();
      read_sparse_vector(m.starting_y);
    }
    m.default_starting_z = read_float_line();
    read_sparse_vector(m.starting_z);
    // Variable names, then constraint names, close the file; the constraint-name section is read
    // even when the type declares no constraints.
    read_names(m.var_names);
    read_names(m.constr_names);
    return m;
  }

 private:
  std::string_view next_data_line() {
    for (;;) {
      const QplibLineReader::Status s = r_.next(line_);
      // Both the end of input and a too-long line stop parsing, each naming the current line
      // count.
      if (s == QplibLineReader::Status::End) throw QplibParseError::end_of_file(r_.line_count());
      if (s == QplibLineReader::Status::TooLong) throw QplibParseError::line_format(r_.line_count());
      if (!is_comment_line(line_)) return line_;
    }
  }

  // The count is that of the line just read, which holds the field being parsed.
  [[noreturn]] void fail_here(const QplibParseError& e) const { throw e.with_line(r_.line_count()); }

  std::uint64_t to_u64(std::string_view field) const {
    std::uint64_t v;
    IntError err;
    if (!parse_u64(field, v, err)) fail_here(QplibParseError(Kind::ParseInt, int_error_text(err)));
    return v;
  }

  double to_f64(std::string_view field) const {
    double v;
    FloatError err;
    if (!parse_f64(field, v, err)) fail_here(QplibParseError(Kind::ParseFloat, float_error_text(err)));
    return v;
  }

  std::uint64_t read_count_line() { return to_u64(first_field(next_data_line())); }

  std::int32_t read_int_line() {
    const std::string_view field = first_field(next_data_line());
    std::int32_t v;
    IntError err;
    if (!parse_i32(field, v, err)) fail_here(QplibParseError(Kind::ParseInt, int_error_text(err)));
    return v;
  }

  double read_float_line() { return to_f64(first_field(next_data_line())); }

  // The next data line cut at single ASCII white-space characters into at most `pieces`
  // pieces, up to the first one that starts a comment; fewer than `needed` is LineFormat.
  void split_data_line(std::size_t pieces, std::size_t needed) {
    const std::string_view line = next_data_line();
    // fields_ holds views into line_, valid only until the next line is read.
    fields_.clear();
    std::size_t start = 0;
    bool comment = false;
    auto push = [&](std::string_view piece) {
      // Once a piece starts a comment, it and every later piece are dropped.
      if (comment || is_comment_piece(piece)) {
        comment = true;
        return;
      }
      fields_.push_back(piece);
    };
    std::size_t count = 0;
    // Only the first pieces - 1 separators cut, and the rest of the line, spaces and all, is the
    // last piece. Example with pieces 3: "3  4" is cut at both spaces into "3", "" and "4", so
    // fields_[1] is empty and fails to parse.
    for (std::size_t i = 0; i < line.size() && count + 1 < pieces; ++i) {
      if (is_ascii_whitespace(line[i])) {
        push(line.substr(start, i - start));
        ++count;
        start = i + 1;
      }
    }
    push(line.substr(start));
    if (fields_.size() < needed) throw QplibParseError::line_format(r_.line_count());
  }

  std::uint64_t index_in(std::string_view field, std::uint64_t length) const {
    const std::uint64_t i = to_u64(field);
    // Example with length 5: "5" gives 4, while "0" or "6" is IndexOutOfRange.
    if (i == 0 || i > length) fail_here(out_of_range(i, length));
    return i - 1;
  }

  void check_sizes(std::uint64_t n, std::uint64_t m, const char* what, std::uint64_t value) const {
    // 128-bit arithmetic, so n * 256 + m * 2048 cannot wrap for any 64-bit counts. Example: a
    // million variables and no constraints need 256,000,000 bytes.
    const unsigned __int128 need = static_cast<unsigned __int128>(n) * kBytesPerVariable +
                                   static_cast<unsigned __int128>(m) * kBytesPerConstraint;
    if (need > physical_memory_bytes())
      fail_here(QplibParseError(Kind::SizeTooLarge, std::string("the number of ") + what + " (= " +
                                                        std::to_string(value) +
                                                        ") needs more memory than this machine has"));
  }

  QplibProblemType parse_problem_type(std::string_view field) const {
    auto bad = [&] { fail_here(QplibParseError(Kind::InvalidProblemType, "Invalid problem type: " + std::string(field))); };
    // The field is read case-insensitively, and letters past the third are ignored. Example: "qbl"
    // gives objective 3, variables 1, constraints 2.
    if (field.size() < 3) bad();
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    auto code = [&](char c, const char* letters) -> std::uint8_t {
      const char* p = std::strchr(letters, upper(c));
      // strchr matches the terminating null when asked for '\0', so that character is refused
      // explicitly.
      if (c == '\0' || p == nullptr) bad();
      return static_cast<std::uint8_t>(p - letters);
    };
    return QplibProblemType{code(field[0], "LDCQ"), code(field[1], "CBMIG"), code(field[2], "NBLDCQ")};
  }

  std::uint8_t parse_objective_sense(std::string_view field) const {
    std::string lower(field);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The whole field must match, in any letter case.
    if (lower == "minimize") return 0;
    if (lower == "maximize") return 1;
    fail_here(QplibParseError(Kind::InvalidObjSense, "Invalid OBJSENSE: " + std::string(field)));
  }

  QplibVarType parse_variable_type(std::string_view field) const {
    if (field == "0") return QplibVarType::Continuous;
    if (field == "1") return QplibVarType::Integer;
    if (field == "2") return QplibVarType::Binary;
    fail_here(QplibParseError(Kind::InvalidVariableType, "Invalid variable type: " + std::string(field)));
  }

  void read_objective_quadratic(QuadraticMap& map) {
    const std::uint64_t count = read_count_line();
    for (std::uint64_t c = 0; c < count; ++c) {
      // Up to four pieces, of which three are needed: row, column and value. Variable indices are
      // not range-checked here; Classes::of rejects them when term data is built. A repeated (i,
      // j) overwrites the earlier value.
      split_data_line(4, 3);
      const std::uint64_t i = to_u64(fields_[0]);
      const std::uint64_t j = to_u64(fields_[1]);
      const double v = to_f64(fields_[2]);
      map[{i - 1, j - 1}] = v;
    }
  }

  void read_sparse_vector(LinearMap& map) {
    const std::uint64_t count = read_count_line();
    for (std::uint64_t c = 0; c < count; ++c) {
      split_data_line(3, 2);
      const std::uint64_t i = to_u64(fields_[0]);
      // A repeated index keeps the last value.
      map[i - 1] = to_f64(fields_[1]);
    }
  }

  void read_constraint_quadratic(std::uint64_t m, std::vector<QuadraticMap>& maps) {
    maps.resize(m);
    // The count is a signed 32-bit line; a negative count reads no entries.
    const std::int32_t count = read_int_line();
    for (std::int32_t c = 0; c < count; ++c) {
      split_data_line(5, 4);
      // The constraint index is checked against m; the variable indices are not.
      const std::uint64_t k = index_in(fields_[0], m);
      const std::uint64_t i = to_u64(fields_[1]);
      const std::uint64_t j = to_u64(fields_[2]);
      maps[k][{i - 1, j - 1}] = to_f64(fields_[3]);
    }
  }

  void read_constraint_linear(std::uint64_t m, std::vector<LinearMap>& maps) {
    maps.resize(m);
    const std::int32_t count = read_int_line();
    for (std::int32_t c = 0; c < count; ++c) {
      split_data_line(4, 3);
      const std::uint64_t k = index_in(fields_[0], m);
      const std::uint64_t i = to_u64(fields_[1]);
      maps[k][i - 1] = to_f64(fields_[2]);
    }
  }

  std::vector<double> read_dense_vector(std::uint64_t length) {
    // A dense vector is a default line, a count line, then index-value overrides; the last
    // override of an index wins.
    const double fallback = read_float_line();
    std::vector<double> values(length, fallback);
    const std::int32_t count = read_int_line();
    for (std::int32_t c = 0; c < count; ++c) {
      split_data_line(3, 2);
      const std::uint64_t i = index_in(fields_[0], length);
      values[i] = to_f64(fields_[1]);
    }
    return values;
  }

  std::vector<QplibVarType> read_variable_types(std::uint64_t n) {
    const QplibVarType fallback = parse_variable_type(first_field(next_data_line()));
    std::vector<QplibVarType> types(n, fallback);
    const std::int32_t count = read_int_line();
    for (std::int32_t c = 0; c < count; ++c) {
      split_data_line(3, 2);
      const std::uint64_t i = index_in(fields_[0], n);
      types[i] = parse_variable_type(fields_[1]);
    }
    return types;
  }

  void read_names(NameIndexMap& map) {
    // Names are not range-checked; the map keeps the last name given for an index.
    const std::uint64_t count = read_count_line();
    for (std::uint64_t c = 0; c < count; ++c) {
      split_data_line(3, 2);
      const std::uint64_t i = to_u64(fields_[0]);
      map[i - 1] = std::string(fields_[1]);
    }
  }

  static void sparse_non_default(const std::vector<double>& values, double infinity, std::vector<std::uint64_t>& indices,
                                 std::vector<double>& kept) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      const double v = values[k];
      // Example with infinity 1e20: values -1e20 and 5 give index 1 and value 5; a value of 2e20
      // would be kept, since only exact matches are dropped.
      if ((v < 0 ? -v : v) != infinity) {
        indices.push_back(k);
        kept.push_back(v);
      }
    }
  }

  static void detect_binary_variables(QplibModel& m) {
    for (std::size_t k = 0; k < m.var_types.size(); ++k) {
      if (m.var_types[k] != QplibVarType::Integer) continue;
      const double lo = m.lower[k], up = m.upper[k];
      // Only integer variables are reclassified; continuous variables with the same bounds stay
      // continuous.
      if ((lo == 0.0 && up == 1.0) || (lo == 1.0 && up == 1.0) || (lo == 0.0 && up == 0.0))
        m.var_types[k] = QplibVarType::Binary;
    }
  }

  QplibLineReader r_;
  std::string line_;
  std::vector<std::string_view> fields_;
};

}  // namespace

QplibModel read_qplib(QplibLineReader reader) { return Parser(std::move(reader)).read(); }

QplibModel read_qplib_file(const std::string& path) {
  std::string error;
  InputFile file = InputFile::open(path, error);
  // An open failure is raised as Io without a line, before any reading.
  if (!file.is_open()) throw QplibParseError(Kind::Io, error);
  return read_qplib(QplibLineReader(std::move(file)));
}

void clamp_infinity(QplibModel& m) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto magnitude = [](double v) { return v < 0 ? -v : v; };
  // Uses >=, unlike the exact match applied when sides were filtered; sign is ignored, so a lower
  // bound of +1e21 with infinity 1e20 becomes -inf.
  for (double& v : m.lower)
    if (magnitude(v) >= m.infinity) v = -inf;
  for (double& v : m.lhs_values)
    if (magnitude(v) >= m.infinity) v = -inf;
  for (double& v : m.upper)
    if (magnitude(v) >= m.infinity) v = inf;
  for (double& v : m.rhs_values)
    if (magnitude(v) >= m.infinity) v = inf;
}

}  // namespace orv::ds
