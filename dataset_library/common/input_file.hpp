#pragma once
// A file opened for reading by the path exactly as given, read in plain chunks.
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace orv::ds {

class InputFile {
 public:
  // Opens `path`; on failure returns an unopened file and sets `error` to the system's text
  // (a directory is refused as "Is a directory"; a path with a NUL byte is never opened).
  static InputFile open(const std::string& path, std::string& error);

  InputFile(InputFile&& o) noexcept : fd_(o.fd_), read_error_(o.read_error_) { o.fd_ = -1; }
  InputFile& operator=(InputFile&& o) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  bool is_open() const { return fd_ >= 0; }
  // Bytes read (0 at the end), or -1 on a read error.
  ssize_t read(void* buf, std::size_t n);
  // The system's code of the last read error.
  int read_error() const { return read_error_; }

 private:
  explicit InputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  int read_error_ = 0;
};

}  // namespace orv::ds
