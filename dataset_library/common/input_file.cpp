#include "dataset_library/common/input_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dataset_library/common/library_text.hpp"

namespace orv::ds {

InputFile InputFile::open(const std::string& path, std::string& error) {
  // The system would silently open the prefix before a NUL byte, another file than asked for.
  if (path.find('\0') != std::string::npos) {
    error = "file name contained an unexpected NUL byte";
    return InputFile(-1);
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = system_message(errno);
    return InputFile(-1);
  }
  // A directory opens but cannot be read; reading it would look like an empty file.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = system_message(EISDIR);
    return InputFile(-1);
  }
  return InputFile(fd);
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    read_error_ = o.read_error_;
    o.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t InputFile::read(void* buf, std::size_t n) {
  if (fd_ < 0) {
    read_error_ = EBADF;
    return -1;
  }
  ssize_t r;
  do {
    r = ::read(fd_, buf, n);
  } while (r < 0 && errno == EINTR);
  if (r < 0) read_error_ = errno;
  return r;
}

}  // namespace orv::ds
