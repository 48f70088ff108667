#pragma once
// The lines of an MPS file's text (see TextSource), numbered from 1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dataset_library/common/line_splitter.hpp"
#include "dataset_library/mps/text_source.hpp"

namespace orv::ds {

class TextLines {
 public:
  // Line, End or TooLong (see LineSplitter).
  using Status = LineSplitter::Status;

  explicit TextLines(InputFile file) : source_(std::move(file)) {}

  // The next line, its bytes as they are. Throws TextSourceError.
  Status next(std::string& line) {
    const Status s = lines_.next(
        line, [this](char* buf, std::size_t n) { return static_cast<std::ptrdiff_t>(source_.read(buf, n)); });
    if (s == Status::Line) ++number_;
    return s;
  }

  // The number of the last line handed out (0 before the first).
  std::uint64_t line_number() const { return number_; }
  // Text bytes handed out so far.
  std::uint64_t decoded_bytes() const { return lines_.consumed(); }

 private:
  TextSource source_;
  LineSplitter lines_;
  std::uint64_t number_ = 0;
};

}  // namespace orv::ds
