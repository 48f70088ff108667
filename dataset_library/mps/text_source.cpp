/*
 * Presents a file as a stream of text bytes, decompressing it when it begins with the gzip magic
 * bytes and passing it through unchanged otherwise. The first read() decides which through
 * start(), and both paths share the 32 KiB input buffer that refill() tops up from the file.
 * Compressed data may hold several members separated by zero padding. A corruption error found
 * after some output is held until that output has been returned.
 */
#include "dataset_library/mps/text_source.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <zlib.h>

#include "dataset_library/common/library_text.hpp"

namespace orv::ds {

namespace {

constexpr std::size_t kInBytes = 32 * 1024;

[[noreturn]] void fail_gzip(std::string text) { throw TextSourceError(TextSourceErrorKind::Gzip, std::move(text)); }

}  // namespace

struct TextSource::Inflater {
  z_stream zs{};
  bool ready = false;
  bool member_ended = false;
  ~Inflater() {
    if (ready) inflateEnd(&zs);
  }
};

TextSource::TextSource(InputFile file) : file_(std::move(file)), in_(std::make_unique<unsigned char[]>(kInBytes)) {}

TextSource::~TextSource() = default;

bool TextSource::refill() {
  // The buffer is emptied once all of it is consumed; otherwise new bytes go after those still
  // waiting, as start() needs when one read gives fewer than two bytes.
  if (in_pos_ == in_len_) in_pos_ = in_len_ = 0;
  if (file_done_) return false;
  const ssize_t n = file_.read(in_.get() + in_len_, kInBytes - in_len_);
  if (n < 0) throw TextSourceError(TextSourceErrorKind::Io, system_message(file_.read_error()));
  if (n == 0) {
    file_done_ = true;
    return false;
  }
  in_len_ += static_cast<std::size_t>(n);
  return true;
}

void TextSource::start() {
  started_ = true;
  // A read may give fewer bytes than asked for; the magic needs two.
  while (in_len_ < 2 && refill()) {
  }
  // Plain text keeps the bytes read so far in the buffer, so the first read() returns them.
  if (in_len_ < 2 || in_[0] != 0x1f || in_[1] != 0x8b) return;
  z_ = std::make_unique<Inflater>();
  // 16 + window bits: the gzip wrapper with its checksum and length.
  const int rc = inflateInit2(&z_->zs, 16 + MAX_WBITS);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_OK) fail_gzip("the gzip decoder cannot start: " + library_text(z_->zs.msg, zError(rc)));
  z_->ready = true;
}

std::size_t TextSource::read(char* out, std::size_t n) {
  if (!started_) start();
  if (z_) return inflate_into(out, n);
  if (in_pos_ == in_len_ && !refill()) return 0;
  const std::size_t take = std::min(n, in_len_ - in_pos_);
  std::memcpy(out, in_.get() + in_pos_, take);
  in_pos_ += take;
  return take;
}

std::size_t TextSource::inflate_into(char* out, std::size_t n) {
  // An error found together with the last output is thrown on the next call, after that output was
  // handed out.
  if (pending_) throw *pending_;
  z_stream& zs = z_->zs;
  for (;;) {
    if (in_pos_ == in_len_) refill();
    if (z_->member_ended) {
      // Another member may follow; zero bytes after the last one are padding.
      while (in_pos_ < in_len_ && in_[in_pos_] == 0) ++in_pos_;
      if (in_pos_ == in_len_) {
        if (file_done_) return 0;
        continue;
      }
      if (inflateReset(&zs) != Z_OK) fail_gzip("the gzip decoder cannot restart: " + library_text(zs.msg, ""));
      z_->member_ended = false;
    }
    zs.next_in = in_.get() + in_pos_;
    zs.avail_in = static_cast<uInt>(in_len_ - in_pos_);
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(n);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    // Input consumed by zlib is tracked through in_pos_, so the next call continues where this one
    // stopped.
    in_pos_ = in_len_ - zs.avail_in;
    const std::size_t produced = n - zs.avail_out;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc == Z_STREAM_END) {
      z_->member_ended = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      TextSourceError e(TextSourceErrorKind::Gzip, "the gzip data is corrupt: " + library_text(zs.msg, zError(rc)));
      if (produced == 0) throw e;
      pending_ = std::move(e);
    }
    if (produced > 0) return produced;
    if (!z_->member_ended && in_pos_ == in_len_ && file_done_)
      fail_gzip("the gzip data ends before its end-of-stream marker");
  }
}

}  // namespace orv::ds
