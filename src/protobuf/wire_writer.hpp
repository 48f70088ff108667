#pragma once
// Writing protocol-buffers fields into a byte buffer, for the model writer. Fields are appended
// in the order the caller gives, which the writers keep ascending; scalars equal to their
// default are left out, as proto3 does.
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

class WireBuffer {
 public:
  std::string& bytes() { return b_; }
  const std::string& bytes() const { return b_; }
  std::size_t size() const { return b_.size(); }
  void clear() { b_.clear(); }

  void varint(std::uint64_t v) {
    char tmp[10];
    int n = 0;
    while (v >= 0x80) {
      tmp[n++] = static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    tmp[n++] = static_cast<char>(v);
    b_.append(tmp, static_cast<std::size_t>(n));
  }
  void key(std::uint32_t number, std::uint32_t wire) { varint(std::uint64_t{number} << 3 | wire); }

  // An unsigned integer or enumeration field; 0 is not written.
  void uint_field(std::uint32_t number, std::uint64_t v) {
    if (v == 0) return;
    key(number, 0);
    varint(v);
  }
  // A field with explicit presence: written whatever its value.
  void uint_field_present(std::uint32_t number, std::uint64_t v) {
    key(number, 0);
    varint(v);
  }
  // A string field; the empty string is not written.
  void string_field(std::uint32_t number, std::string_view s) {
    if (s.empty()) return;
    bytes_field(number, s);
  }
  // A message field (present, so written even when empty) or any length-delimited payload.
  void bytes_field(std::uint32_t number, std::string_view payload) {
    key(number, 2);
    varint(payload.size());
    b_.append(payload);
  }
  // A packed list of unsigned integers; an empty list is not written.
  template <class It>
  void packed_field(std::uint32_t number, It begin, It end) {
    if (begin == end) return;
    std::size_t len = 0;
    for (It it = begin; it != end; ++it) len += varint_size(*it);
    key(number, 2);
    varint(len);
    for (It it = begin; it != end; ++it) varint(*it);
  }

  static std::size_t varint_size(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
      v >>= 7;
      ++n;
    }
    return n;
  }

 private:
  std::string b_;
};

}  // namespace orv
