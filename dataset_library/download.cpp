/*
 * Sets up a benchmark collection in the per-user data folder. It fetches the archive over HTTPS
 * into memory, checks its SHA-256 against a pinned digest, and unpacks it into a hidden staging
 * folder that is then renamed into place. setup_collection runs these steps in order and rethrows
 * DownloadError as DatasetError. download_bytes drives libcurl through header, body and progress
 * callbacks that share one Transfer. Because the callbacks may not throw into libcurl, they store
 * what went wrong and return an abort value, and download_bytes rethrows it once the transfer
 * ends.
 */
#include "dataset_library/download.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dataset_library/common/library_text.hpp"
#include "dataset_library/common/memory.hpp"
#include "dataset_library/common/text.hpp"

namespace orv::ds {

namespace {

// Expects one hex digit and tests for lower-case letters first, since 'a' sorts above 'A' and both
// sort above the digits; 'f' and 'F' both give 15.
constexpr unsigned char hex_value(char c) {
  return static_cast<unsigned char>(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
}

// Reads 64 hex digits, two per byte with the first as the high half ('3f' becomes 0x3F), and
// validates nothing itself.
constexpr Sha256 hex_digest(std::string_view hex) {
  Sha256 d{};
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<unsigned char>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
  return d;
}

bool parse_hex_digest(std::string_view hex, Sha256& out) {
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  out = hex_digest(hex);
  return true;
}

}  // namespace

// Each collection gives its folder name, archive address, pinned digest, the file suffix passed to
// extraction and the prefix of its test variables.
const Collection kMiplib{"miplib", "https://miplib.zib.de/downloads/benchmark.zip",
                         hex_digest("c756eefd544d83b31809306b45d3549a1a5b9378e6aa78b68738b1a3b6a418fa"), ".mps.gz",
                         "ORVALIS_TEST_MIPLIB"};
const Collection kQplib{"qplib", "https://qplib.zib.de/qplib.zip",
                        hex_digest("8267107247bd047302d662655bef65a251c3546522a07138c882ec5a277a862d"), ".qplib",
                        "ORVALIS_TEST_QPLIB"};

// Only three kinds have standard texts; every other kind gets an empty text, so those are thrown
// through fail with their own wording.
DownloadError DownloadError::of(Kind kind) {
  switch (kind) {
    case Kind::DataDirNotFound:
      return DownloadError(kind, "Data directory not found");
    case Kind::MissingContentLength:
      return DownloadError(kind, "HTTP Response does not contains Content-Length header");
    case Kind::DigestMismatch:
      return DownloadError(kind, "The SHA256 digest of the downloaded file does not match the expected value");
    default:
      return DownloadError(kind, "");
  }
}

namespace {

[[noreturn]] void fail(DownloadError::Kind kind, std::string text) { throw DownloadError(kind, std::move(text)); }

const char* nonempty_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// $XDG_DATA_HOME when it is an absolute path, else the home folder's .local/share.
std::optional<std::string> data_home() {
  // A relative XDG_DATA_HOME is ignored. HOME is preferred over the password database, and since
  // sysconf may give -1 the lookup buffer falls back to 16384 bytes. Having no home at all gives
  // nullopt.
  if (const char* xdg = nonempty_env("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  std::string home;
  if (const char* h = nonempty_env("HOME")) {
    home = h;
  } else {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
      home = found->pw_dir;
  }
  if (home.empty()) return std::nullopt;
  return home + "/.local/share";
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void create_all(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) fail(DownloadError::Kind::Io, library_text(ec.message()));
}

// Where a collection comes from. Tests point the variables <prefix>_URL, <prefix>_SHA256 and
// ORVALIS_TEST_CA_FILE at a local server; the digest and the trusted roots can only be
// changed together with the address, so the public archives are always checked against the
// digests pinned here.
struct Source {
  std::string url;
  Sha256 digest;
  std::optional<std::string> ca_file;
};

// Without a URL override, the pinned address and digest are used with the system's root
// certificates. With an override, a digest override is optional, but when present it must parse or
// the call fails with Other.
Source source_of(const Collection& c) {
  const std::string prefix = c.test_env;
  const char* url = nonempty_env((prefix + "_URL").c_str());
  if (url == nullptr) return Source{c.url, c.digest, std::nullopt};
  Source s{url, c.digest, std::nullopt};
  if (const char* hex = nonempty_env((prefix + "_SHA256").c_str())) {
    if (!parse_hex_digest(hex, s.digest)) fail(DownloadError::Kind::Other, prefix + "_SHA256 is not a SHA-256 digest in hex");
  }
  if (const char* ca = nonempty_env("ORVALIS_TEST_CA_FILE")) s.ca_file = ca;
  return s;
}

// A fresh folder next to the collection's, for unpacking before the collection appears.
std::string make_staging_folder(const std::string& root, const Collection& c) {
  // mkdir succeeds only on a free name, so a returned folder was newly made by this call. A taken
  // name is retried with fresh random bits up to 100 times, and any other mkdir error fails at
  // once.
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[17];
    std::snprintf(tag, sizeof tag, "%08x%08x", rd(), rd());
    std::string path = root + "/." + c.folder + ".partial-" + tag;
    if (::mkdir(path.c_str(), 0777) == 0) return path;
    if (errno != EEXIST) fail(DownloadError::Kind::Io, system_message(errno));
  }
  fail(DownloadError::Kind::Io, system_message(EEXIST));
}

// This runs on a path that is already failing, so its own errors are dropped.
void remove_quietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// The archive is unpacked into a staging folder that becomes the collection folder only once
// every entry is written, so a failed or interrupted unpacking never leaves a collection that
// later looks complete.
void unpack_collection(const std::vector<unsigned char>& data, const std::string& root, const std::string& folder,
                       const Collection& c) {
  // If extraction throws anything, the staging folder is removed and the same exception passes on.
  const std::string staging = make_staging_folder(root, c);
  try {
    extract_archive(data, staging, c.suffix);
  } catch (...) {
    remove_quietly(staging);
    throw;
  }
  // rename puts the whole folder in place in one step, so the collection folder is either absent
  // or complete.
  if (::rename(staging.c_str(), folder.c_str()) != 0) {
    const int err = errno;
    remove_quietly(staging);
    // Another process set the collection up meanwhile.
    if (exists(folder)) return;
    fail(DownloadError::Kind::Io, system_message(err));
  }
}

}  // namespace

std::string dataset_dir() {
  std::optional<std::string> home = data_home();
  if (!home) throw DownloadError::of(DownloadError::Kind::DataDirNotFound);
  std::string root = *home + "/orvalis/dataset";
  if (!exists(root)) create_all(root);
  return root;
}

// An existing collection folder is returned without checking its contents. The digest is checked
// before unpacking, so extraction only ever sees bytes that matched. Other exception types pass
// through unwrapped.
std::string setup_collection(const Collection& c, bool verbose, const InterruptCheck& interrupted) {
  try {
    const std::string root = dataset_dir();
    const std::string folder = root + "/" + c.folder;
    if (exists(folder)) return folder;
    const Source source = source_of(c);
    std::vector<unsigned char> data = download_bytes(source.url, verbose, interrupted, source.ca_file);
    verify_sha256(data, source.digest);
    unpack_collection(data, root, folder, c);
    return folder;
  } catch (const DownloadError& e) {
    throw DatasetError(e);
  }
}

// ---------------------------------------------------------------------------------------------
// HTTPS

namespace {

constexpr std::size_t kReadBytes = 4096;
// The archives are held in memory; nothing near this size is a benchmark collection.
constexpr std::uint64_t kDownloadLimit = std::uint64_t{4} << 30;
// The reservation is capped at 64 MiB so a large declared length is not allocated up front; the
// vector grows past it as data arrives.
constexpr std::size_t kInitialReserve = std::size_t{64} << 20;

// The smaller of 4 GiB and physical memory; on a 2 GiB machine the limit is 2147483648 bytes.
std::uint64_t download_limit() { return std::min(kDownloadLimit, physical_memory_bytes()); }

// total is the declared length and received the running count. error holds a stop raised by this
// code and exception any other throw; download_bytes rethrows both after libcurl returns.
struct Transfer {
  Transfer(bool v, const InterruptCheck* i, std::uint64_t l) : verbose(v), interrupted(i), limit(l) {}
  bool verbose;
  const InterruptCheck* interrupted;
  std::uint64_t limit;
  std::vector<unsigned char> body;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  bool length_checked = false;
  std::optional<std::string> content_length;  // of the latest response
  std::optional<DownloadError> error;         // why a callback stopped the transfer
  std::exception_ptr exception;
};

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string_view trim_http(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// libcurl calls this once per header line, status lines included. Each status line starts a new
// response, so only the final response's length counts, and within one response the first
// Content-Length wins. 15 is the length of 'content-length:'.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    std::string_view line(data, n);
    if (starts_with_nocase(line, "http/")) {
      t->content_length.reset();  // a new response (after a redirect or an interim one)
    } else if (!t->content_length && starts_with_nocase(line, "content-length:")) {
      t->content_length = std::string(trim_http(line.substr(15)));
    }
  } catch (...) {
    t->exception = std::current_exception();
    return 0;
  }
  return n;
}

// Runs once, at the first body chunk or after a transfer with no body. The declared length must
// exist, parse and fit the limit before any byte is stored.
void check_length(Transfer& t) {
  t.length_checked = true;
  if (!t.content_length) throw DownloadError::of(DownloadError::Kind::MissingContentLength);
  IntError err;
  if (!parse_u64(*t.content_length, t.total, err)) fail(DownloadError::Kind::ParseInt, int_error_text(err));
  if (t.total > t.limit)
    fail(DownloadError::Kind::Other,
         "The download of " + std::to_string(t.total) + " bytes is larger than the limit of " +
             std::to_string(t.limit) + " bytes");
  t.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(t.total, kInitialReserve)));
}

void check_interrupt(Transfer& t) {
  if (auto text = (*t.interrupted)()) fail(DownloadError::Kind::Other, std::move(*text));
}

// One read of the body: the interruption check, the count, the progress line, the data.
void take_read(Transfer& t, const char* data, std::size_t n) {
  check_interrupt(t);
  t.received += n;
  // The limit is checked against the bytes actually received, so a body running past the declared
  // length is stopped as well.
  if (t.received > t.limit)
    fail(DownloadError::Kind::Other,
         "The download is larger than the limit of " + std::to_string(t.limit) + " bytes");
  if (t.verbose) print_progress(t.received, t.total);
  t.body.insert(t.body.end(), data, data + n);
}

// Returning 0 instead of n makes libcurl end the transfer as a write error, and the stored cause
// then explains it.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  try {
    if (!t->length_checked) check_length(*t);
    take_read(*t, data, n);
  } catch (const DownloadError& e) {
    t->error = e;
    return 0;
  } catch (...) {
    t->exception = std::current_exception();
    return 0;
  }
  return n;
}

// Also runs while no data arrives, so Ctrl-C ends a stalled download.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  try {
    check_interrupt(*t);
  } catch (const DownloadError& e) {
    t->error = e;
    return 1;
  } catch (...) {
    t->exception = std::current_exception();
    return 1;
  }
  return 0;
}

// done is set only after success, so a failed initialisation is tried again on the next call.
void curl_init_once() {
  static bool done = false;  // only ever reached with the interpreter lock held
  if (done) return;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) fail(DownloadError::Kind::Http, "failed to initialise the HTTPS client");
  done = true;
}

// Frees the handle on every way out of download_bytes, throws included.
struct EasyHandle {
  CURL* h = curl_easy_init();
  ~EasyHandle() {
    if (h != nullptr) curl_easy_cleanup(h);
  }
};

}  // namespace

std::vector<unsigned char> download_bytes(const std::string& url, bool verbose, const InterruptCheck& interrupted,
                                          const std::optional<std::string>& ca_file) {
  curl_init_once();
  EasyHandle easy;
  if (easy.h == nullptr) fail(DownloadError::Kind::Http, "failed to initialise the HTTPS client");
  CURL* h = easy.h;
  Transfer t(verbose, &interrupted, download_limit());
  // Zeroed so that an empty buffer shows libcurl left no detail, in which case the text for the
  // return code is used.
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // HTTPS only, redirects included, with the peer and its name always verified.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ca_file) {
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str());
    // Clearing the directory setting leaves the given file as the only source of root
    // certificates.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // An HTTP status of 400 or more ends the transfer as an error instead of storing the error page
  // as data.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "orvalis/1.10.1");
  // Python owns the process's signal handlers; libcurl must not install its own.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // Connecting may take 30 seconds; once connected, a rate under one byte per second for 120
  // seconds aborts the transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 120L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kReadBytes));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  // Stored causes are checked before the return code, which after a callback abort only reports
  // the abort itself.
  if (t.exception) std::rethrow_exception(t.exception);
  if (t.error) throw *t.error;
  if (rc != CURLE_OK) {
    // A failure once the body has started only ends it: the shortened data fail the digest.
    if (t.length_checked) return std::move(t.body);
    fail(DownloadError::Kind::Http, library_text(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc), ""));
  }
  // A response with no body never reached on_body, so its length is checked here; the empty read
  // then runs a last interruption check and prints the final progress line.
  if (!t.length_checked) check_length(t);
  // The empty read that ends the body.
  take_read(t, nullptr, 0);
  return std::move(t.body);
}

// ---------------------------------------------------------------------------------------------
// Digest and progress

void verify_sha256(const std::vector<unsigned char>& data, const Sha256& expected) {
  // Any hashing failure or unexpected length is also reported as a mismatch. CRYPTO_memcmp takes
  // the same time wherever the bytes differ.
  Sha256 actual{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), actual.data(), &len, EVP_sha256(), nullptr) != 1 || len != actual.size() ||
      CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) != 0)
    throw DownloadError::of(DownloadError::Kind::DigestMismatch);
}

// Divides by powers of 1024, truncating and putting no space before the unit: 1536 gives 1KB and
// 5000000 gives 4MB. k stops at 6, so the largest value gives 15EB.
std::string format_bytes(std::uint64_t n) {
  static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  int k = 0;
  std::uint64_t scale = 1;
  while (k < 6 && n / scale >= 1024) {
    scale *= 1024;
    ++k;
  }
  return std::to_string(n / scale) + units[k];
}

void print_progress(std::uint64_t received, std::uint64_t total) {
  // A zero total gives NaN when nothing was received, printed as NaN, and infinity otherwise; 512
  // of 2048 prints 25.0%.
  const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  char number[64];
  if (std::isnan(percent))
    std::snprintf(number, sizeof number, "NaN");
  else
    std::snprintf(number, sizeof number, "%.1f", percent);
  std::printf("\r%5s / %5s (%s%%)", format_bytes(received).c_str(), format_bytes(total).c_str(), number);
  std::fflush(stdout);
}

}  // namespace orv::ds
