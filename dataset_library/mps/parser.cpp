/*
 * Parses MPS text into an MpsModel one line at a time. read_mps pulls lines from TextLines and
 * turns its errors into MpsParseError. It passes each line to Reader, which tracks the current
 * section and fills the model's maps and sets as lines arrive; the first line it rejects throws.
 * Reader keeps per-row underscore counts and a running charge for RANGES copies, limited against
 * the text decoded so far. After the last line, promote_binary_columns moves integer columns
 * bounded to [0, 1] into the binary set.
 */
#include "dataset_library/mps/parser.hpp"

#include <limits>
#include <string_view>
#include <vector>

#include "dataset_library/common/text.hpp"
#include "dataset_library/mps/text_lines.hpp"

namespace orv::ds {

namespace {

using Kind = MpsParseError::Kind;
using Fields = std::vector<std::string_view>;

[[noreturn]] void fail(Kind kind, std::string text) { throw MpsParseError(kind, std::move(text)); }

// Inserts or overwrites, so a repeated key keeps its first position but takes the last value.
template <class V>
void put(NameMap<V>& m, std::string_view key, V value) {
  auto it = m.find(key);
  if (it != m.end()) {
    it.value() = std::move(value);
  } else {
    m.emplace(std::string(key), std::move(value));
  }
}

void set_insert(NameSet& s, std::string_view key) {
  if (s.find(key) == s.end()) s.emplace(std::string(key));
}

void set_remove(NameSet& s, std::string_view key) {
  auto it = s.find(key);
  if (it != s.end()) s.unordered_erase(it);
}

bool contains(const NameSet& s, std::string_view key) { return s.find(key) != s.end(); }

double parse_value(std::string_view field) {
  double v;
  FloatError err;
  if (!parse_f64(field, v, err)) fail(Kind::ParseFloat, float_error_text(err));
  return v;
}

enum class Section : std::uint8_t { None, Rows, Columns, Rhs, Ranges, Bounds, Endata };

Section parse_section(std::string_view text) {
  if (text == "ROWS") return Section::Rows;
  if (text == "COLUMNS") return Section::Columns;
  if (text == "RHS") return Section::Rhs;
  if (text == "RANGES") return Section::Ranges;
  if (text == "BOUNDS") return Section::Bounds;
  if (text == "ENDATA") return Section::Endata;
  fail(Kind::InvalidHeaderLine, "Invalid header line: " + std::string(text));
}

// Data lines of COLUMNS, RHS and RANGES hold a leading name and one or two name–value pairs.
void check_three_or_five(const Fields& f) {
  if (f.size() != 3 && f.size() != 5)
    fail(Kind::MalformedLine, "assertion failed: fields.len() == 3 || fields.len() == 5");
}

std::string count_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " field" : " fields"); }

std::string at_line(std::uint64_t line) { return " (at line " + std::to_string(line) + ")"; }

class Reader {
 public:
  Reader(MpsModel& m, const TextLines& lines) : m_(m), lines_(lines) {}

  // False once a data line in the ENDATA section ends the reading.
  bool line(const std::string& text) {
    // A comment is skipped whatever bytes it holds; every other line must be text.
    if (!text.empty() && text[0] == '*') return true;
    if (!is_valid_utf8(text))
      fail(Kind::InvalidUtf8, "the line is not valid UTF-8" + at_line(lines_.line_number()));
    if (is_blank(text)) return true;
    // Only a leading space marks a data line; any other first character makes the line a header,
    // whether NAME, OBJSENSE or a section name.
    if (text[0] == ' ') {
      split_whitespace(text, fields_);
      // An OBJSENSE header with nothing after it takes its value from the first field of the next
      // data line, whatever section is current.
      if (objsense_pending_) {
        objsense_pending_ = false;
        parse_objsense(fields_[0]);
        return true;
      }
      switch (section_) {
        case Section::None:
          fail(Kind::InvalidHeaderLine, "Invalid header line: " + text);
        case Section::Rows:
          rows_line();
          return true;
        case Section::Columns:
          columns_line();
          return true;
        case Section::Rhs:
          rhs_line();
          return true;
        case Section::Ranges:
          ranges_line();
          return true;
        case Section::Bounds:
          bounds_line();
          return true;
        // A data line after ENDATA stops the reading; a header line there is still read as a
        // header.
        case Section::Endata:
          return false;
      }
    }
    header_line(text);
    return true;
  }

 private:
  void header_line(std::string_view text) {
    // NAME is matched as a prefix, so whatever follows its four letters, trimmed, becomes the
    // name.
    if (text.starts_with("NAME")) {
      m_.name = std::string(trim(text.substr(4)));
    } else if (text.starts_with("OBJSENSE")) {
      const std::string_view rest = trim(text.substr(8));
      if (rest.empty()) {
        objsense_pending_ = true;
      } else {
        parse_objsense(rest);
      }
    } else {
      section_ = parse_section(trim(text));
    }
  }

  void parse_objsense(std::string_view value) {
    if (value == "MIN") {
      m_.maximize = false;
    } else if (value == "MAX") {
      m_.maximize = true;
    } else {
      fail(Kind::InvalidObjsense, "Invalid OBJSENSE: " + std::string(value));
    }
  }

  // Each row gets an empty coefficient map, and a repeated row name resets it. Only the first N
  // row becomes the objective; later N rows stay as ordinary entries of rows, in no class set.
  void rows_line() {
    if (fields_.size() != 2)
      fail(Kind::MalformedLine, "a ROWS line needs 2 fields, but this one has " + count_text(fields_.size()));
    const std::string_view type = fields_[0];
    const std::string_view row = fields_[1];
    put(m_.rows, row, NameMap<double>());
    if (type == "N") {
      if (m_.objective_row.empty()) m_.objective_row = std::string(row);
    } else if (type == "E") {
      set_insert(m_.equality_rows, row);
    } else if (type == "G") {
      set_insert(m_.greater_rows, row);
    } else if (type == "L") {
      set_insert(m_.less_rows, row);
    } else {
      fail(Kind::InvalidRowType, "Invalid row type: " + std::string(type));
    }
  }

  void columns_line() {
    check_three_or_five(fields_);
    // A marker line has 'MARKER' in field 1 and the keyword in field 2; it only toggles whether
    // the columns that follow count as integer.
    if (fields_[1] == "'MARKER'") {
      if (fields_[2] == "'INTORG'") {
        in_integer_block_ = true;
      } else if (fields_[2] == "'INTEND'") {
        in_integer_block_ = false;
      } else {
        fail(Kind::InvalidMarker, "Invalid marker in COLUMN section: " + std::string(fields_[2]));
      }
      return;
    }
    const std::string_view column = fields_[0];
    set_insert(in_integer_block_ ? m_.integer_columns : m_.continuous_columns, column);
    for (std::size_t k = 1; k + 1 < fields_.size(); k += 2) {
      const std::string_view row = fields_[k];
      const double value = parse_value(fields_[k + 1]);
      // Coefficients of the objective row go to objective, not to its entry in rows; other N rows
      // are filled like constraints.
      if (row == m_.objective_row) {
        put(m_.objective, column, value);
        continue;
      }
      auto it = m_.rows.find(row);
      if (it == m_.rows.end()) fail(Kind::UnknownRowName, "Unknown row name: " + std::string(row));
      put(it.value(), column, value);
    }
  }

  void rhs_line() {
    check_three_or_five(fields_);
    // Field 0, the right-hand-side set name, is not used; entries are kept for any row name, even
    // one not in rows.
    for (std::size_t k = 1; k + 1 < fields_.size(); k += 2) put(m_.rhs, fields_[k], parse_value(fields_[k + 1]));
  }

  void ranges_line() {
    check_three_or_five(fields_);
    for (std::size_t k = 1; k + 1 < fields_.size(); k += 2) range(fields_[k], parse_value(fields_[k + 1]));
  }

  // A nonzero range r bounds a row on both sides through a copy of its coefficients under a new
  // name. E row c with rhs 5 and r = 2: c becomes G (≥ 5) and copy c_ L with rhs 7; with r = −2, c
  // becomes L (≤ 5) and c_ G with rhs 3. A G row's copy is L at b + |r|, an L row's copy G at b −
  // |r|; an N row only gets the copy.
  void range(std::string_view row, double r) {
    if (r == 0.0) fail(Kind::MalformedLine, "RANGES with 0.0 is not supported");
    std::string copy = copy_name(row);
    auto it = m_.rows.find(row);
    if (it == m_.rows.end()) fail(Kind::UnknownRowName, "Unknown row name: " + std::string(row));
    charge_copy(copy.size(), it->second.size());
    // The coefficients are copied into a local before emplace, since adding to rows can move its
    // storage and leave the iterator invalid.
    NameMap<double> coefficients = it->second;
    m_.rows.emplace(copy, std::move(coefficients));

    const auto rhs_it = m_.rhs.find(row);
    // A row with no RHS entry counts as right-hand side 0.
    const double b = rhs_it == m_.rhs.end() ? 0.0 : rhs_it->second;
    const double mag = r < 0 ? -r : r;
    if (contains(m_.equality_rows, row)) {
      set_remove(m_.equality_rows, row);
      if (r > 0) {
        set_insert(m_.greater_rows, row);
        set_insert(m_.less_rows, copy);
        put(m_.rhs, copy, b + r);
      } else {
        set_insert(m_.less_rows, row);
        set_insert(m_.greater_rows, copy);
        put(m_.rhs, copy, b - mag);
      }
    } else if (contains(m_.greater_rows, row)) {
      set_insert(m_.less_rows, copy);
      put(m_.rhs, copy, b + mag);
    } else if (contains(m_.less_rows, row)) {
      set_insert(m_.greater_rows, copy);
      put(m_.rhs, copy, b - mag);
    }
  }

  // The row's name followed by as many "_" as it takes to be new. Rows are never removed,
  // so the count found last time for the same row is where the search resumes.
  std::string copy_name(std::string_view row) {
    // With r and r_ already present and no count stored, the search tries r_, then r__, and stores
    // 2; the next copy of r starts from r__ and yields r___.
    auto tried = underscores_.find(row);
    std::uint64_t k = tried == underscores_.end() ? 0 : tried->second;
    std::string name(row);
    charge_copy(row.size() + k, 0);
    name.append(k, '_');
    do {
      charge_copy(1, 0);
      name.push_back('_');
      ++k;
    } while (m_.rows.find(name) != m_.rows.end());
    put(underscores_, row, k);
    return name;
  }

  // Copies of rows (and their ever longer names) grow with the product of two parts of the
  // file; they may take at most a fixed multiple of the text read so far.
  void charge_copy(std::size_t name_bytes, std::size_t entries) {
    // The budget is 64 MiB plus 16 bytes per text byte decoded so far, each copied coefficient
    // costing 64 bytes: after 1 MiB of text 80 MiB is allowed, and copying a row of 1,000
    // coefficients charges 64,000 plus its name.
    constexpr std::uint64_t kEntryBytes = 64;
    copied_ += name_bytes + entries * kEntryBytes;
    const std::uint64_t allowed = (std::uint64_t{64} << 20) + 16 * lines_.decoded_bytes();
    if (copied_ > allowed) fail(Kind::MalformedLine, "RANGES copies need too much memory for a file of this size");
  }

  void bounds_line() {
    const std::string_view type = fields_[0];
    std::size_t needed;
    // Field 1, the bound set name, is not used; the column is field 2 and the value field 3.
    if (type == "LO" || type == "UP" || type == "FX" || type == "UI" || type == "LI") {
      needed = 4;
    } else if (type == "MI" || type == "FR" || type == "BV") {
      needed = 3;
    } else if (type == "PL") {
      needed = 1;
    } else {
      fail(Kind::InvalidBoundType, "Invalid bound type: " + std::string(type));
    }
    if (fields_.size() < needed)
      fail(Kind::MalformedLine, "a BOUNDS line of type " + std::string(type) + " needs " + count_text(needed) +
                                    ", but this one has " + std::to_string(fields_.size()));
    if (type == "PL") return;
    const std::string_view column = fields_[2];
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (type == "LO") {
      put(m_.lower_bounds, column, parse_value(fields_[3]));
    } else if (type == "UP") {
      put(m_.upper_bounds, column, parse_value(fields_[3]));
    } else if (type == "FX") {
      const double v = parse_value(fields_[3]);
      put(m_.lower_bounds, column, v);
      put(m_.upper_bounds, column, v);
    } else if (type == "MI") {
      // MI sets only the lower bound to minus infinity; an upper bound set earlier stays.
      put(m_.lower_bounds, column, -inf);
    } else if (type == "FR") {
      put(m_.lower_bounds, column, -inf);
      put(m_.upper_bounds, column, inf);
    } else if (type == "BV") {
      // BV takes the column out of both other classes and sets no bounds, so its bounds are
      // whatever earlier lines left.
      set_remove(m_.integer_columns, column);
      set_remove(m_.continuous_columns, column);
      set_insert(m_.binary_columns, column);
    } else {
      // UI and LI also make the column integer and move it out of the continuous set; the value is
      // the upper bound for UI and the lower bound for LI.
      const double v = parse_value(fields_[3]);
      set_insert(m_.integer_columns, column);
      set_remove(m_.continuous_columns, column);
      put(type == "UI" ? m_.upper_bounds : m_.lower_bounds, column, v);
    }
  }

  MpsModel& m_;
  const TextLines& lines_;
  Fields fields_;
  Section section_ = Section::None;
  bool in_integer_block_ = false;
  bool objsense_pending_ = false;
  NameMap<std::uint64_t> underscores_;
  std::uint64_t copied_ = 0;
};

// A column becomes binary when its upper bound is exactly 1, its lower bound is absent or 0, and
// it is integer, as after a UI bound of 1. Only the two sets change during the loop over
// upper_bounds.
void promote_binary_columns(MpsModel& m) {
  for (const auto& [column, upper] : m.upper_bounds) {
    if (upper != 1.0) continue;
    const auto lower = m.lower_bounds.find(column);
    if (lower != m.lower_bounds.end() && lower->second != 0.0) continue;
    auto it = m.integer_columns.find(column);
    if (it == m.integer_columns.end()) continue;
    m.integer_columns.unordered_erase(it);
    set_insert(m.binary_columns, column);
  }
}

// The next line; the errors of the input as reader errors.
TextLines::Status next_line(TextLines& lines, std::string& text) {
  try {
    return lines.next(text);
  } catch (const TextSourceError& e) {
    // An Io error keeps its text; a decoding error names the line after the last one handed out,
    // where it showed.
    if (e.kind() == TextSourceErrorKind::Io) fail(Kind::Io, e.text());
    fail(Kind::Gzip, e.text() + at_line(lines.line_number() + 1));
  }
}

}  // namespace

MpsModel read_mps(InputFile file) {
  MpsModel model;
  TextLines lines(std::move(file));
  Reader reader(model, lines);
  std::string text;
  for (;;) {
    const TextLines::Status s = next_line(lines, text);
    if (s == TextLines::Status::End) break;
    if (s == TextLines::Status::TooLong)
      fail(Kind::MalformedLine,
           "a line is longer than " + std::to_string(LineSplitter::kMaxLineBytes) + " bytes");
    // Reading stops at the end of the data or at the first data line after ENDATA; binary
    // promotion runs after either.
    if (!reader.line(text)) break;
  }
  promote_binary_columns(model);
  return model;
}

MpsModel read_mps_file(const std::string& path) {
  std::string error;
  InputFile file = InputFile::open(path, error);
  if (!file.is_open()) fail(Kind::Io, error);
  return read_mps(std::move(file));
}

}  // namespace orv::ds
