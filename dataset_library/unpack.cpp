// Unpacking a collection's ZIP archive into its folder, flat: each kept entry is written
// under the last component of its name. Every entry that would be written is checked before
// anything is: its name may not be absolute or climb out of its folder, it must be a regular
// file, and its declared size bounds what is written for it.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "dataset_library/common/library_text.hpp"
#include "dataset_library/common/text.hpp"
#include "dataset_library/download.hpp"

namespace orv::ds {

namespace {

// No file of either collection comes near these; an archive that declares more is refused.
constexpr std::uint64_t kEntryLimit = std::uint64_t{8} << 30;
// Caps the summed declared sizes of all kept entries; each single entry is capped by kEntryLimit.
constexpr std::uint64_t kTotalLimit = std::uint64_t{64} << 30;
// Size of the copy buffer reused for every entry written.
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

using Kind = DownloadError::Kind;

[[noreturn]] void fail(Kind kind, std::string text) { throw DownloadError(kind, std::move(text)); }

// An entry name for a message: quoted, control characters escaped.
std::string quote_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes, DEL, the quote and the backslash are written as \xNN; for example, a line
    // feed shows as \x0a.
    if (u < 0x20 || u == 0x7f || c == '"' || c == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Little-endian; the top byte is widened before the 24-bit shift so the result cannot overflow a
// signed int.
std::uint32_t read_u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }
std::uint16_t read_u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A ZIP archive of no entries (its end record alone), which the ZIP reader does not recognise.
bool is_empty_zip(const std::vector<unsigned char>& data) {
  // The end record is 22 bytes followed by a comment of up to 0xFFFF bytes, so it starts within
  // that distance of the last possible start; the scan goes backwards from there.
  constexpr std::size_t kEndRecord = 22;
  if (data.size() < kEndRecord) return false;
  const std::size_t last = data.size() - kEndRecord;
  const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (std::size_t at = last + 1; at-- > first;) {
    const unsigned char* p = data.data() + at;
    // A candidate counts only if its comment length, at offset 20, makes the record end exactly at
    // the end of the data.
    if (read_u32(p) != 0x06054B50 || at + kEndRecord + read_u16(p + 20) != data.size()) continue;
    // Entries on this disk, total entries and central directory size must all be zero.
    return read_u16(p + 8) == 0 && read_u16(p + 10) == 0 && read_u32(p + 12) == 0;
  }
  return false;
}

class Archive {
 public:
  explicit Archive(const std::vector<unsigned char>& data) : a_(archive_read_new()) {
    if (a_ == nullptr) throw std::bad_alloc();
    // Only ZIP is enabled, so data in any other format fails to open with a Zip error.
    archive_read_support_format_zip_seekable(a_);
    if (archive_read_open_memory(a_, data.data(), data.size()) != ARCHIVE_OK) fail(Kind::Zip, message());
  }
  ~Archive() { archive_read_free(a_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // The next entry, or null after the last one.
  archive_entry* next() {
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a_, &e);
    if (rc == ARCHIVE_EOF) return nullptr;
    // A warning still yields the entry; any other non-OK code is a Zip error.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) fail(Kind::Zip, message());
    return e;
  }
  archive* get() const { return a_; }
  std::string message() const {
    return library_text(archive_error_string(a_), "invalid Zip archive");
  }

 private:
  archive* a_;
};

struct KeptEntry {
  std::uint64_t index;
  std::string file_name;
  std::uint64_t size;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The entry when it is to be written; refuses it when it is unsafe.
std::optional<KeptEntry> classify(archive_entry* e, std::uint64_t index, std::string_view suffix) {
  const char* raw_name = archive_entry_pathname_utf8(e);
  // The UTF-8 form of the name is preferred; when both forms are null, the entry is skipped.
  if (raw_name == nullptr) raw_name = archive_entry_pathname(e);
  if (raw_name == nullptr) return std::nullopt;
  const std::string_view raw(raw_name);
  // Directories and names ending in a separator are skipped without error.
  if (raw.empty() || is_separator(raw.back()) || archive_entry_filetype(e) == AE_IFDIR) return std::nullopt;

  // Plain components only; both separators count.
  std::string sanitised;
  std::string_view last;
  bool climbs = false;
  std::size_t start = 0;
  // Runs once past the last separator, so the final component is seen too. Example:
  // "set/./a\inst.mps" gives sanitised "set/a/inst.mps" and last "inst.mps"; any ".." part sets
  // climbs.
  while (start <= raw.size()) {
    std::size_t end = start;
    while (end < raw.size() && !is_separator(raw[end])) ++end;
    const std::string_view part = raw.substr(start, end - start);
    if (part == "..") {
      climbs = true;
    } else if (!part.empty() && part != ".") {
      if (!sanitised.empty()) sanitised += '/';
      sanitised += part;
      last = part;
    }
    start = end + 1;
  }
  // The suffix test runs before the safety checks, so an unsafe entry without the suffix is
  // skipped, not refused.
  if (!is_valid_utf8(sanitised) || sanitised.size() < suffix.size() ||
      sanitised.compare(sanitised.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;

  // A leading separator or a drive letter such as "C:" counts as absolute.
  const bool absolute = is_separator(raw.front()) ||
                        (raw.size() >= 2 && std::isalpha(static_cast<unsigned char>(raw[0])) && raw[1] == ':');
  if (absolute || climbs)
    fail(Kind::Zip, "unsafe archive entry " + quote_name(raw) + ": its path is absolute or leaves its folder");
  if (archive_entry_filetype(e) == AE_IFLNK || archive_entry_symlink(e) != nullptr)
    fail(Kind::Zip, "unsafe archive entry " + quote_name(raw) + ": it is a symbolic link");
  // A file type of 0 is accepted along with regular files.
  if ((archive_entry_filetype(e) != AE_IFREG && archive_entry_filetype(e) != 0) || archive_entry_hardlink(e) != nullptr)
    fail(Kind::Zip, "unsafe archive entry " + quote_name(raw) + ": it is not a regular file");
  // The declared size is required because it bounds both the total check and the bytes write_entry
  // lets through.
  if (!archive_entry_size_is_set(e) || archive_entry_size(e) < 0)
    fail(Kind::Zip, "archive entry " + quote_name(raw) + " declares no size");
  const auto size = static_cast<std::uint64_t>(archive_entry_size(e));
  if (size > kEntryLimit)
    fail(Kind::Zip, "archive entry " + quote_name(raw) + " is too large: " + std::to_string(size) + " bytes");
  // Only the last component is kept, so the output is flat; two kept entries with the same last
  // component write the same path, the later one truncating the earlier.
  return KeptEntry{index, std::string(last), size};
}

void check_free_space(const std::string& folder, std::uint64_t needed) {
  struct statvfs fs;
  // When the file system cannot be queried, the check is skipped.
  if (::statvfs(folder.c_str(), &fs) != 0) return;
  // 128-bit, so the block count times the block size cannot wrap.
  const unsigned __int128 free = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
  if (free < needed) fail(Kind::Io, system_message(ENOSPC));
}

class OutputFile {
 public:
  explicit OutputFile(const std::string& path) {
    do {
      // O_NOFOLLOW makes the open fail when the path is a symbolic link; EINTR retries the open.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) fail(Kind::Io, system_message(errno));
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const char* p, std::size_t n) {
    // Loops because write may take only part of the buffer.
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(Kind::Io, system_message(errno));
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  void close() {
    const int fd = fd_;
    // Cleared first so the destructor never closes the descriptor again, even when this throws; an
    // EINTR from close counts as success.
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(Kind::Io, system_message(errno));
  }

 private:
  int fd_ = -1;
};

void write_entry(Archive& archive, const KeptEntry& entry, const std::string& folder, std::vector<char>& buf) {
  OutputFile out(folder + "/" + entry.file_name);
  std::uint64_t written = 0;
  for (;;) {
    const la_ssize_t r = archive_read_data(archive.get(), buf.data(), buf.size());
    if (r < 0) fail(Kind::Io, archive.message());
    if (r == 0) break;
    written += static_cast<std::uint64_t>(r);
    // Never more than the archive declared: a lying entry cannot fill the disk.
    if (written > entry.size)
      fail(Kind::Zip, "archive entry " + quote_name(entry.file_name) + " holds more data than the " +
                          std::to_string(entry.size) + " bytes it declares");
    out.write(buf.data(), static_cast<std::size_t>(r));
  }
  out.close();
}

}  // namespace

void extract_archive(const std::vector<unsigned char>& data, const std::string& folder, const std::string& suffix) {
  std::error_code ec;
  // The folder is created even when the archive turns out to be empty.
  std::filesystem::create_directories(folder, ec);
  if (ec) fail(Kind::Io, library_text(ec.message()));

  // An empty archive leaves the folder as it is and is not an error.
  if (is_empty_zip(data)) return;

  // First pass: which entries are written, each checked, before any data is read.
  std::vector<KeptEntry> kept;
  std::uint64_t total = 0;
  {
    // Scoped so the first reader is freed before the second one opens.
    Archive archive(data);
    std::uint64_t index = 0;
    while (archive_entry* e = archive.next()) {
      if (auto k = classify(e, index, suffix)) {
        total += k->size;
        // Each entry is at most 8 GiB and the loop stops once the total passes 64 GiB, so the
        // total cannot wrap.
        if (total > kTotalLimit)
          fail(Kind::Zip, "the archive's entries are too large: more than " + std::to_string(kTotalLimit) + " bytes");
        kept.push_back(std::move(*k));
      }
      // The index counts every entry, kept or not, so the second pass finds kept entries by
      // position.
      ++index;
    }
  }
  // Free space is checked once, for the sum of declared sizes, before any file is created.
  check_free_space(folder, total);

  // The second pass starts from the beginning; entries that are not kept are passed over with
  // next() and their data is never read.
  Archive archive(data);
  std::vector<char> buf(kChunkBytes);
  std::size_t next = 0;
  std::uint64_t index = 0;
  // Stops after the last kept entry, so later entries are never visited again.
  while (next < kept.size()) {
    // An archive that yields fewer entries than on the first pass is a Zip error.
    if (archive.next() == nullptr) fail(Kind::Zip, "invalid Zip archive: entries changed between readings");
    if (kept[next].index == index) write_entry(archive, kept[next++], folder, buf);
    ++index;
  }
}

}  // namespace orv::ds
