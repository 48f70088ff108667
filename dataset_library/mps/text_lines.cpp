/*
 * Splits a TextSource's bytes into lines through one 8 KiB buffer, counting the lines handed out
 * and the bytes consumed. After the end, an over-long line or a read error, every later call
 * returns End.
 */
#include "dataset_library/mps/text_lines.hpp"

#include <cstring>

namespace orv::ds {

namespace {
constexpr std::size_t kBufferBytes = 8 * 1024;
}  // namespace

TextLines::TextLines(InputFile file)
    : source_(std::move(file)), buf_(std::make_unique<unsigned char[]>(kBufferBytes)) {}

TextLines::Status TextLines::next(std::string& line) {
  line.clear();
  if (finished_) return Status::End;
  for (;;) {
    const unsigned char* start = buf_.get() + pos_;
    const std::size_t avail = len_ - pos_;
    const void* nl = avail == 0 ? nullptr : std::memchr(start, '\n', avail);
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - start) : avail;
    if (line.size() + take > kMaxLineBytes) {
      finished_ = true;
      return Status::TooLong;
    }
    line.append(reinterpret_cast<const char*>(start), take);
    pos_ += nl ? take + 1 : take;
    decoded_ += nl ? take + 1 : take;
    if (nl) break;
    std::size_t got;
    try {
      // A throwing read marks the lines finished before the error goes on, so a later call gets
      // End instead of reading past the failure.
      got = source_.read(buf_.get(), kBufferBytes);
    } catch (...) {
      finished_ = true;
      throw;
    }
    pos_ = 0;
    len_ = got;
    if (got == 0) {
      finished_ = true;
      // A last line with no line feed is still handed out; End comes only when nothing at all is
      // left.
      if (line.empty()) return Status::End;
      break;
    }
  }
  ++lines_;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Status::Line;
}

}  // namespace orv::ds
