#pragma once
// Lines of the text inside a gzip file: compressed input through a 32 KiB buffer, decoded
// text through an 8 KiB buffer. Any error of the source, the decoder or the text (a line
// that is not UTF-8) ends the lines as the end of the data would; the unfinished line at
// that point is dropped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dataset_library/common/input_file.hpp"

namespace orv::ds {

class GzipLines {
 public:
  enum class Status : std::uint8_t { Line, End, TooLong };

  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  explicit GzipLines(InputFile file);
  ~GzipLines();
  GzipLines(const GzipLines&) = delete;
  GzipLines& operator=(const GzipLines&) = delete;

  // The next line without its line feed (and carriage return before it). TooLong when a line
  // runs past kMaxLineBytes.
  Status next(std::string& line);

  // Decoded bytes handed out so far.
  std::uint64_t decoded_bytes() const { return decoded_; }

 private:
  struct Stream;
  // Decoded bytes into the output buffer: > 0 bytes, 0 at the end, -1 on an error.
  long fill();

  InputFile file_;
  std::unique_ptr<Stream> z_;
  std::unique_ptr<unsigned char[]> in_;
  std::unique_ptr<unsigned char[]> out_;
  std::size_t out_pos_ = 0;
  std::size_t out_len_ = 0;
  bool source_done_ = false;
  bool finished_ = false;
  std::uint64_t decoded_ = 0;
};

}  // namespace orv::ds
