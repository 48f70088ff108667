#pragma once
// Folder `dataset_library/`: parsing of benchmark formats into plain structs (mps/parser,
// qplib_format/parser and its term data), with shared readers (common/), and the dataset cache
// (download, unpack, statistics). No Python and no model: src/mps and src/qplib_format turn the
// structs into models.
//
// The dataset cache: where it lives, how a benchmark collection is fetched over HTTPS,
// checked against its pinned SHA-256 digest and unpacked into its folder.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dataset_library/common/error.hpp"

namespace orv::ds {

enum class DownloadErrorKind : std::uint8_t {
  DataDirNotFound,
  MissingContentLength,
  DigestMismatch,
  ParseInt,
  Http,
  Zip,
  Io,
  Other,
};

class DownloadError : public KindedError<DownloadErrorKind> {
 public:
  using KindedError::KindedError;
  static DownloadError of(Kind kind);  // the kinds with a fixed text
};

enum class DatasetErrorKind : std::uint8_t { Json, Io, Download, MpsParse, QplibParse };

// The error of every public operation of the dataset library; shows the text it carries.
class DatasetError : public KindedError<DatasetErrorKind> {
 public:
  using KindedError::KindedError;
  explicit DatasetError(const DownloadError& e) : KindedError(Kind::Download, e.text()) {}
};

using Sha256 = std::array<unsigned char, 32>;

struct Collection {
  const char* folder;  // under the cache root
  const char* url;
  Sha256 digest;
  const char* suffix;  // of the instance files kept from the archive
  const char* test_env;  // prefix of the variables that point tests at a local server
};

extern const Collection kMiplib;
extern const Collection kQplib;

// Called after every read of the download; returns the text of a pending interruption
// (the caller's Ctrl-C), which ends the download.
using InterruptCheck = std::function<std::optional<std::string>()>;

// The cache root "<data home>/orvalis/dataset", created when missing. Throws DownloadError.
std::string dataset_dir();

// The collection's folder, downloaded, verified and unpacked first when nothing stands at
// its place. Throws DatasetError (Download).
std::string setup_collection(const Collection& c, bool verbose, const InterruptCheck& interrupted);
inline std::string setup_miplib(bool verbose, const InterruptCheck& i) { return setup_collection(kMiplib, verbose, i); }
inline std::string setup_qplib(bool verbose, const InterruptCheck& i) { return setup_collection(kQplib, verbose, i); }

// The body of an HTTPS GET. `ca_file`, when given, replaces the system's trusted roots.
std::vector<unsigned char> download_bytes(const std::string& url, bool verbose, const InterruptCheck& interrupted,
                                          const std::optional<std::string>& ca_file = std::nullopt);

// Throws DigestMismatch unless the SHA-256 digest of the bytes is `expected`.
void verify_sha256(const std::vector<unsigned char>& data, const Sha256& expected);

// Unpacks the entries of a ZIP archive whose names end with `suffix` flat into `folder`
// (created first). Throws DownloadError (Zip or Io).
void extract_archive(const std::vector<unsigned char>& data, const std::string& folder, const std::string& suffix);

// "\r<received> / <total> (<percent>%)" on the process's standard output.
void print_progress(std::uint64_t received, std::uint64_t total);
// 1023 -> "1023B", 1536 -> "1KB", 314572800 -> "300MB".
std::string format_bytes(std::uint64_t n);

}  // namespace orv::ds
