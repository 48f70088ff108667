#pragma once
// The lines of an MPS file's text (see TextSource), numbered from 1, through an 8 KiB buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dataset_library/mps/text_source.hpp"

namespace orv::ds {

class TextLines {
 public:
  enum class Status : std::uint8_t { Line, End, TooLong };

  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  explicit TextLines(InputFile file);

  // The next line without its line feed (and a carriage return before it), its bytes as they
  // are. TooLong when a line runs past kMaxLineBytes. Throws TextSourceError.
  Status next(std::string& line);

  // The number of the last line handed out (0 before the first).
  std::uint64_t line_number() const { return lines_; }
  // Text bytes handed out so far.
  std::uint64_t decoded_bytes() const { return decoded_; }

 private:
  TextSource source_;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool finished_ = false;
  std::uint64_t lines_ = 0;
  std::uint64_t decoded_ = 0;
};

}  // namespace orv::ds
