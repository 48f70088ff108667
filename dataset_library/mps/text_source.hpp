#pragma once
// The text of an MPS file: the decoded gzip members when the file starts with the gzip magic,
// the bytes as they are otherwise. Compressed input goes through a 32 KiB buffer. A read
// error and gzip data that are corrupt or end too early are errors, never an early end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "dataset_library/common/error.hpp"
#include "dataset_library/common/input_file.hpp"

namespace orv::ds {

enum class TextSourceErrorKind : std::uint8_t {
  Io,    // the system's message
  Gzip,  // what is wrong with the gzip data
};

class TextSourceError : public KindedError<TextSourceErrorKind> {
 public:
  using KindedError::KindedError;
};

class TextSource {
 public:
  explicit TextSource(InputFile file);
  ~TextSource();
  TextSource(const TextSource&) = delete;
  TextSource& operator=(const TextSource&) = delete;

  // Up to `n` bytes of text into `out`; 0 only at the end. Throws TextSourceError.
  std::size_t read(char* out, std::size_t n);

 private:
  struct Inflater;
  void start();
  // More of the file into the input buffer; false at its end.
  bool refill();
  std::size_t inflate_into(char* out, std::size_t n);

  InputFile file_;
  // An error found while text was still produced waits until that text is handed out, so
  // that it is reported at the line where it shows.
  std::optional<TextSourceError> pending_;
  std::unique_ptr<unsigned char[]> in_;
  std::unique_ptr<Inflater> z_;  // null for plain text
  std::size_t in_pos_ = 0;
  std::size_t in_len_ = 0;
  bool started_ = false;
  bool file_done_ = false;
};

}  // namespace orv::ds
