#pragma once
// Lines of a byte source through an 8 KiB buffer, shared by the file-format readers. Each
// line is handed out without its line feed (and a carriage return before it), its bytes as
// they are; what they must hold is the reader's to check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace orv::ds {

class LineSplitter {
 public:
  enum class Status : std::uint8_t { Line, End, TooLong, Failed };

  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBufferBytes = 8 * 1024;

  LineSplitter() : buf_(std::make_unique<char[]>(kBufferBytes)) {}

  // `fill(buffer, n)` gives up to n more bytes of the source: their count, 0 at its end, or a
  // negative count on an error (Failed; the unfinished line is dropped). TooLong when a line
  // runs past kMaxLineBytes. After anything but Line only End follows, as it does after an
  // exception of `fill`.
  template <class Fill>
  Status next(std::string& line, Fill&& fill) {
    line.clear();
    if (finished_) return Status::End;
    for (;;) {
      const char* start = buf_.get() + pos_;
      const std::size_t avail = len_ - pos_;
      const void* nl = avail == 0 ? nullptr : std::memchr(start, '\n', avail);
      const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
      if (line.size() + take > kMaxLineBytes) {
        finished_ = true;
        return Status::TooLong;
      }
      line.append(start, take);
      const std::size_t used = nl ? take + 1 : take;
      pos_ += used;
      consumed_ += used;
      if (nl) break;
      finished_ = true;  // until the source has given more
      const auto got = fill(buf_.get(), kBufferBytes);
      if (got < 0) return Status::Failed;
      if (got == 0) {
        if (line.empty()) return Status::End;
        break;
      }
      finished_ = false;
      pos_ = 0;
      len_ = static_cast<std::size_t>(got);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Status::Line;
  }

  // Bytes of the source handed out so far, line feeds included.
  std::uint64_t consumed() const { return consumed_; }

 private:
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool finished_ = false;
  std::uint64_t consumed_ = 0;
};

}  // namespace orv::ds
