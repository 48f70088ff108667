#pragma once
// Folder `wire_format/`: protocol-buffers fields: writing them (writer) and the reading rules of
// encoded messages (utf8, wire_schema, field_check, parallel_check). Plain C++; includes nothing of
// ours.
//
// Writing protocol-buffers fields, for the writers of both formats (the exchange-format encoder
// and the model writer).
//
// A message is written in two passes over its record: the exact size of each field first, then
// its bytes at a pointer into room of that size. Both passes apply the same presence rules, so
// a message takes one buffer of its exact size and nested messages none of their own:
// - a varint or double field equal to its default (0, 0.0, also -0.0 but never NaN) is left
//   out, unless it is written with explicit presence (`present_...`);
// - length-delimited fields (texts, messages, packed lists) are written whenever the writer
//   asks, also when empty; packed lists are left out when they have no element.
//
// Fields are the constants generated from the schemas (orv::wire::Field): each function takes
// only the kinds of field it writes, and a key is computed at compile time.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "wire_format/field.hpp"

namespace orv::wire {

static_assert(std::endian::native == std::endian::little, "doubles are written in the host's byte order");

constexpr WireType wire_type(FieldKind kind) {
  switch (kind) {
    case FieldKind::kVarint: return WireType::kVarint;
    case FieldKind::kFixed64: return WireType::kFixed64;
    case FieldKind::kFixed32: return WireType::kFixed32;
    default: return WireType::kLength;
  }
}

template <class F>
concept VarintField = F::kind == FieldKind::kVarint;
template <class F>
concept Fixed64Field = F::kind == FieldKind::kFixed64;
template <class F>
concept TextField = F::kind == FieldKind::kString || F::kind == FieldKind::kBytes;
template <class F>
concept MessageField = F::kind == FieldKind::kMessage;
template <class F>
concept PackedVarintField = F::kind == FieldKind::kPackedVarint;
template <class F>
concept PackedFixed64Field = F::kind == FieldKind::kPackedFixed64;
// Anything written as a key, a length and a body.
template <class F>
concept LengthField = wire_type(F::kind) == WireType::kLength;

// ---- Plain values.

constexpr std::size_t varint_size(std::uint64_t v) {
  // Small values (keys, lengths, most ids) first; else 1 + floor(log2(v)) / 7.
  if (v < (std::uint64_t{1} << 7)) return 1;
  if (v < (std::uint64_t{1} << 14)) return 2;
  return static_cast<std::size_t>((std::bit_width(v) + 6) / 7);
}

inline char* put_varint(char* p, std::uint64_t v) {
  // Keys, lengths, subscripts and most ids take one to three bytes.
  if (v < (std::uint64_t{1} << 7)) {
    *p = static_cast<char>(v);
    return p + 1;
  }
  if (v < (std::uint64_t{1} << 14)) {
    p[0] = static_cast<char>(v | 0x80);
    p[1] = static_cast<char>(v >> 7);
    return p + 2;
  }
  if (v < (std::uint64_t{1} << 21)) {
    p[0] = static_cast<char>(v | 0x80);
    p[1] = static_cast<char>((v >> 7) | 0x80);
    p[2] = static_cast<char>(v >> 14);
    return p + 3;
  }
  while (v >= 0x80) {
    *p++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<char>(v);
  return p;
}

inline char* put_double(char* p, double v) {
  std::memcpy(p, &v, 8);
  return p + 8;
}

// Short texts (keys, names, encoded fields) as two words that overlap, which cover any length
// from one word to two: a library call, or a loop over the bytes, costs more than the copy.
template <std::size_t W>
inline void copy_two_words(char* p, const char* s, std::size_t n) {
  char head[W], tail[W];
  std::memcpy(head, s, W);
  std::memcpy(tail, s + n - W, W);
  std::memcpy(p, head, W);
  std::memcpy(p + n - W, tail, W);
}
// n bytes of s, written at p, meant for short ones (fields encoded beforehand, say).
inline char* put_small(char* p, const char* s, std::size_t n) {
  if (n >= 8) {
    if (n <= 16) {
      copy_two_words<8>(p, s, n);
    } else if (n <= 32) {
      copy_two_words<16>(p, s, n);
    } else {
      std::memcpy(p, s, n);
    }
  } else if (n >= 4) {
    copy_two_words<4>(p, s, n);
  } else if (n >= 2) {
    copy_two_words<2>(p, s, n);
  } else if (n == 1) {
    *p = *s;
  }
  return p + n;
}
inline char* put_small(char* p, std::string_view s) { return put_small(p, s.data(), s.size()); }

// ---- Keys.

template <class F>
constexpr std::uint64_t key_of(F) {
  return std::uint64_t{F::number} << 3 | static_cast<std::uint32_t>(wire_type(F::kind));
}
template <class F>
constexpr std::size_t key_size(F f) {
  return varint_size(key_of(f));
}
template <class F>
inline char* put_key(char* p, F f) {
  if constexpr (key_of(F{}) < 0x80) {
    *p = static_cast<char>(key_of(f));
    return p + 1;
  } else {
    return put_varint(p, key_of(f));
  }
}

// ---- Sizes of whole fields, key included, under the presence rules.

template <VarintField F>
constexpr std::size_t varint_field(F f, std::uint64_t v) {
  return v == 0 ? 0 : key_size(f) + varint_size(v);
}
template <VarintField F>
constexpr std::size_t present_varint_field(F f, std::uint64_t v) {
  return key_size(f) + varint_size(v);
}
template <Fixed64Field F>
constexpr std::size_t double_field(F f, double v) {
  return v == 0.0 ? 0 : key_size(f) + 8;
}
template <LengthField F>
constexpr std::size_t length_field(F f, std::size_t body) {
  return key_size(f) + varint_size(body) + body;
}
template <TextField F>
constexpr std::size_t text_field(F f, std::string_view s) {
  return length_field(f, s.size());
}
template <LengthField F>
constexpr std::size_t packed_field(F f, std::size_t count, std::size_t body) {
  return count == 0 ? 0 : length_field(f, body);
}
// The body of a packed list of varints.
template <class List>
std::size_t packed_varint_body(const List& v) {
  std::size_t n = 0;
  for (auto x : v) n += varint_size(static_cast<std::uint64_t>(x));
  return n;
}

// ---- Fields written at p, each returning where it ends.

template <VarintField F>
inline char* write_varint_field(char* p, F f, std::uint64_t v) {
  if (v == 0) return p;
  return put_varint(put_key(p, f), v);
}
template <VarintField F>
inline char* write_present_varint_field(char* p, F f, std::uint64_t v) {
  return put_varint(put_key(p, f), v);
}
template <Fixed64Field F>
inline char* write_double_field(char* p, F f, double v) {
  if (v == 0.0) return p;
  return put_double(put_key(p, f), v);
}
// A oneof member or any double with explicit presence: written also when 0.0.
template <Fixed64Field F>
inline char* write_present_double_field(char* p, F f, double v) {
  return put_double(put_key(p, f), v);
}
// The key and the length of a length-delimited field; its body follows.
template <LengthField F>
inline char* write_length_key(char* p, F f, std::size_t body) {
  return put_varint(put_key(p, f), body);
}
template <TextField F>
inline char* write_text_field(char* p, F f, std::string_view s) {
  p = write_length_key(p, f, s.size());
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}
// A packed list of varints whose body size is known.
template <PackedVarintField F, class List>
inline char* write_packed_varint_field(char* p, F f, const List& v, std::size_t body) {
  if (v.empty()) return p;
  p = write_length_key(p, f, body);
  for (auto x : v) p = put_varint(p, static_cast<std::uint64_t>(x));
  return p;
}
// A packed list of doubles.
template <PackedFixed64Field F>
inline char* write_packed_double_field(char* p, F f, const double* v, std::size_t count) {
  if (count == 0) return p;
  p = write_length_key(p, f, 8 * count);
  std::memcpy(p, v, 8 * count);
  return p + 8 * count;
}

// ---- A message built field by field at the end of a string, for writers that make a message
// from parts already encoded (the model writer keys its nodes by their bytes). Each field is
// sized, given its room and written as above; scalars and texts follow proto3's implicit
// presence (a default is left out), messages are written whenever given.
class StringWriter {
 public:
  std::string& bytes() { return b_; }
  const std::string& bytes() const { return b_; }
  std::size_t size() const { return b_.size(); }
  void clear() { b_.clear(); }

  template <VarintField F>
  void varint_field(F f, std::uint64_t v) {
    if (v != 0) write_present_varint_field(room(wire::present_varint_field(f, v)), f, v);
  }
  template <VarintField F>
  void present_varint_field(F f, std::uint64_t v) {
    write_present_varint_field(room(wire::present_varint_field(f, v)), f, v);
  }
  template <TextField F>
  void text_field(F f, std::string_view s) {
    if (!s.empty()) write_text_field(room(wire::text_field(f, s)), f, s);
  }
  template <MessageField F>
  void message_field(F f, std::string_view body) {
    char* p = write_length_key(room(length_field(f, body.size())), f, body.size());
    std::memcpy(p, body.data(), body.size());
  }
  template <PackedVarintField F, class List>
  void packed_varint_field(F f, const List& v) {
    if (v.empty()) return;
    const std::size_t body = packed_varint_body(v);
    write_packed_varint_field(room(packed_field(f, v.size(), body)), f, v, body);
  }
  // Bytes encoded elsewhere (whole fields).
  void append(std::string_view encoded) { b_.append(encoded); }

 private:
  char* room(std::size_t n) {
    const std::size_t at = b_.size();
    b_.resize(at + n);
    return b_.data() + at;
  }
  std::string b_;
};

}  // namespace orv::wire
