/*
 * Decodes a gzip file and hands out its text line by line. The constructor sets up a zlib stream
 * that accepts only the gzip wrapper. fill() reads the file through the 32 KiB input buffer and
 * inflates into the 8 KiB output buffer, restarting the decoder for each further member. next()
 * cuts lines out of that output and calls fill() whenever no line feed is left. Once finished_ is
 * set, by a failed start, an error, an over-long line or the end, every later call to next()
 * returns End.
 */
#include "dataset_library/mps/gzip_lines.hpp"

#include <cstring>
#include <new>
#include <zlib.h>

#include "dataset_library/common/text.hpp"

namespace orv::ds {

namespace {
constexpr std::size_t kInBytes = 32 * 1024;
constexpr std::size_t kOutBytes = 8 * 1024;
}  // namespace

struct GzipLines::Stream {
  z_stream zs{};
  bool ready = false;
  bool member_ended = false;
  ~Stream() {
    if (ready) inflateEnd(&zs);
  }
};

GzipLines::GzipLines(InputFile file)
    : file_(std::move(file)),
      z_(std::make_unique<Stream>()),
      in_(std::make_unique<unsigned char[]>(kInBytes)),
      out_(std::make_unique<unsigned char[]>(kOutBytes)) {
  // 16 + window bits: gzip wrapper only, so data of any other kind is a decoding error.
  const int rc = inflateInit2(&z_->zs, 16 + MAX_WBITS);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  // When initialisation fails for a reason other than memory, the object starts out finished, so
  // the first next() returns End.
  if (rc != Z_OK) {
    finished_ = true;
    return;
  }
  z_->ready = true;
}

GzipLines::~GzipLines() = default;

long GzipLines::fill() {
  if (finished_) return 0;
  z_stream& zs = z_->zs;
  for (;;) {
    if (zs.avail_in == 0 && !source_done_) {
      const ssize_t n = file_.read(in_.get(), kInBytes);
      if (n < 0) return -1;
      if (n == 0) {
        source_done_ = true;
      } else {
        zs.next_in = in_.get();
        zs.avail_in = static_cast<uInt>(n);
      }
    }
    if (z_->member_ended) {
      // A gzip file may hold several members one after the other.
      if (zs.avail_in == 0 && source_done_) return 0;
      // Any byte left after a finished member is taken as the start of another; the reset keeps
      // the window settings given to inflateInit2.
      if (inflateReset(&zs) != Z_OK) return -1;
      z_->member_ended = false;
    }
    zs.next_out = out_.get();
    zs.avail_out = static_cast<uInt>(kOutBytes);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t produced = kOutBytes - zs.avail_out;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc == Z_STREAM_END) {
      z_->member_ended = true;
    } else if (rc == Z_BUF_ERROR) {
      // No progress possible: input exhausted in the middle of a member.
      if (produced == 0 && zs.avail_in == 0 && source_done_) return -1;
    } else if (rc != Z_OK) {
      return -1;
    }
    if (produced > 0) {
      out_pos_ = 0;
      out_len_ = produced;
      return static_cast<long>(produced);
    }
    // No output and no member end with the source drained means the data stopped inside a member,
    // which counts as an error rather than the end.
    if (!z_->member_ended && zs.avail_in == 0 && source_done_) return -1;
  }
}

GzipLines::Status GzipLines::next(std::string& line) {
  line.clear();
  if (finished_) return Status::End;
  for (;;) {
    const unsigned char* start = out_.get() + out_pos_;
    const std::size_t avail = out_len_ - out_pos_;
    const void* nl = avail == 0 ? nullptr : std::memchr(start, '\n', avail);
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - start) : avail;
    // Checked before appending, so a line never grows past kMaxLineBytes (1,048,576): 1,048,000
    // bytes held plus 600 more without a line feed gives 1,048,600 and TooLong.
    if (line.size() + take > kMaxLineBytes) {
      finished_ = true;
      return Status::TooLong;
    }
    line.append(reinterpret_cast<const char*>(start), take);
    out_pos_ += nl ? take + 1 : take;
    // Counts the line feed too, so decoded_bytes() matches all decoded text consumed so far.
    decoded_ += nl ? take + 1 : take;
    if (nl) break;
    const long got = fill();
    if (got < 0) {
      finished_ = true;
      return Status::End;
    }
    // At the true end a last line without a line feed is still handed out; only an empty remainder
    // gives End.
    if (got == 0) {
      finished_ = true;
      if (line.empty()) return Status::End;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!is_valid_utf8(line)) {
    finished_ = true;
    return Status::End;
  }
  return Status::Line;
}

}  // namespace orv::ds
