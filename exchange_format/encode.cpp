#include "exchange_format/encode.hpp"

#include <bit>
#include <cstring>

namespace orv::xf {

static_assert(std::endian::native == std::endian::little, "doubles are written in the host's byte order");

namespace {

enum Wire : unsigned { kVarint = 0, kFixed64 = 1, kLength = 2 };

constexpr char tag(unsigned field, Wire wire) { return static_cast<char>((field << 3) | wire); }

inline std::size_t varint_size(std::uint64_t v) {
  // 1 + floor(log2(v)) / 7, with 0 taking one byte.
  return static_cast<std::size_t>((std::bit_width(v | 1) + 6) / 7);
}

inline char* put_varint(char* p, std::uint64_t v) {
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

inline char* put_bytes(char* p, const std::string& s) {
  p = put_varint(p, s.size());
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Sizes of whole fields (key included) under the presence rules.
inline std::size_t varint_field(std::uint64_t v) { return v == 0 ? 0 : 1 + varint_size(v); }
inline std::size_t double_field(double v) { return v == 0.0 ? 0 : 9; }
inline std::size_t length_field(std::size_t body) { return 1 + varint_size(body) + body; }
inline std::size_t text_field(const std::string& s) { return length_field(s.size()); }

inline char* write_varint_field(char* p, unsigned field, std::uint64_t v) {
  if (v == 0) return p;
  *p++ = tag(field, kVarint);
  return put_varint(p, v);
}
inline char* write_double_field(char* p, unsigned field, double v) {
  if (v == 0.0) return p;
  *p++ = tag(field, kFixed64);
  return put_double(p, v);
}
inline char* write_text_field(char* p, unsigned field, const std::string& s) {
  *p++ = tag(field, kLength);
  return put_bytes(p, s);
}
inline char* write_length_key(char* p, unsigned field, std::size_t body) {
  *p++ = tag(field, kLength);
  return put_varint(p, body);
}

template <class T>
std::size_t packed_varint_body(const std::vector<T>& v) {
  std::size_t n = 0;
  for (T x : v) n += varint_size(static_cast<std::uint64_t>(x));
  return n;
}
template <class T>
std::size_t packed_varint_field(const std::vector<T>& v) {
  return v.empty() ? 0 : length_field(packed_varint_body(v));
}
template <class T>
char* write_packed_varint_field(char* p, unsigned field, const std::vector<T>& v) {
  if (v.empty()) return p;
  p = write_length_key(p, field, packed_varint_body(v));
  for (T x : v) p = put_varint(p, static_cast<std::uint64_t>(x));
  return p;
}

// ---- Function and its parts.

std::size_t body(const LinearTerm& t) { return varint_field(t.id) + double_field(t.coefficient); }
char* write(const LinearTerm& t, char* p) {
  p = write_varint_field(p, 1, t.id);
  return write_double_field(p, 2, t.coefficient);
}

std::size_t body(const Linear& l) {
  std::size_t n = double_field(l.constant);
  for (const LinearTerm& t : l.terms) n += length_field(body(t));
  return n;
}
char* write(const Linear& l, char* p) {
  for (const LinearTerm& t : l.terms) p = write(t, write_length_key(p, 1, body(t)));
  return write_double_field(p, 2, l.constant);
}

std::size_t body(const Quadratic& q) {
  std::size_t n = packed_varint_field(q.rows) + packed_varint_field(q.columns);
  if (!q.values.empty()) n += length_field(8 * q.values.size());
  if (q.linear) n += length_field(body(*q.linear));
  return n;
}
char* write(const Quadratic& q, char* p) {
  p = write_packed_varint_field(p, 1, q.rows);
  p = write_packed_varint_field(p, 2, q.columns);
  if (!q.values.empty()) {
    p = write_length_key(p, 3, 8 * q.values.size());
    std::memcpy(p, q.values.data(), 8 * q.values.size());
    p += 8 * q.values.size();
  }
  if (q.linear) p = write(*q.linear, write_length_key(p, 4, body(*q.linear)));
  return p;
}

std::size_t body(const Monomial& m) { return packed_varint_field(m.ids) + double_field(m.coefficient); }
char* write(const Monomial& m, char* p) {
  p = write_packed_varint_field(p, 1, m.ids);
  return write_double_field(p, 2, m.coefficient);
}

std::size_t body(const Polynomial& poly) {
  std::size_t n = 0;
  for (const Monomial& m : poly.terms) n += length_field(body(m));
  return n;
}
char* write(const Polynomial& poly, char* p) {
  for (const Monomial& m : poly.terms) p = write(m, write_length_key(p, 1, body(m)));
  return p;
}

std::size_t body(const Function& f) {
  switch (f.form()) {
    case Function::Form::None: return 0;
    case Function::Form::Constant: return 9;  // a oneof member is written also when 0.0
    case Function::Form::Linear: return length_field(body(f.as_linear()));
    case Function::Form::Quadratic: return length_field(body(f.as_quadratic()));
    case Function::Form::Polynomial: return length_field(body(f.as_polynomial()));
  }
  return 0;
}
char* write(const Function& f, char* p) {
  switch (f.form()) {
    case Function::Form::None: return p;
    case Function::Form::Constant: *p++ = tag(1, kFixed64); return put_double(p, f.as_constant());
    case Function::Form::Linear: return write(f.as_linear(), write_length_key(p, 2, body(f.as_linear())));
    case Function::Form::Quadratic: return write(f.as_quadratic(), write_length_key(p, 3, body(f.as_quadratic())));
    case Function::Form::Polynomial:
      return write(f.as_polynomial(), write_length_key(p, 4, body(f.as_polynomial())));
  }
  return p;
}

// ---- Decision variables.

std::size_t body(const Bound& b) { return double_field(b.lower) + double_field(b.upper); }
char* write(const Bound& b, char* p) {
  p = write_double_field(p, 1, b.lower);
  return write_double_field(p, 2, b.upper);
}

std::size_t body(const DecisionVariable& d) {
  std::size_t n = varint_field(d.id) + varint_field(d.kind) + packed_varint_field(d.subscripts);
  if (d.bound) n += length_field(body(*d.bound));
  if (d.name) n += text_field(*d.name);
  return n;
}
char* write(const DecisionVariable& d, char* p) {
  p = write_varint_field(p, 1, d.id);
  p = write_varint_field(p, 2, d.kind);
  if (d.bound) p = write(*d.bound, write_length_key(p, 3, body(*d.bound)));
  if (d.name) p = write_text_field(p, 4, *d.name);
  return write_packed_varint_field(p, 5, d.subscripts);
}

// The elements of a block, one DecisionVariable message each, with their subscripts counted
// up in row-major order.
class BlockElements {
 public:
  explicit BlockElements(const DecisionVariableBlock& b) : b_(b), index_(b.shape.size(), 0) {
    name_field_ = text_field(b.name);
  }
  template <class F>
  void for_each(F&& f) {
    for (Id id = b_.start; id < b_.end; ++id) {
      const Bound& bound = b_.bounds.empty() ? b_.default_bound : b_.bounds[id - b_.start];
      f(id, bound);
      for (std::size_t k = index_.size(); k-- > 0;) {
        if (++index_[k] < b_.shape[k]) break;
        index_[k] = 0;
      }
    }
  }
  std::size_t body(Id id, const Bound& bound) const {
    std::size_t n = varint_field(id) + varint_field(b_.kind) + length_field(xf::body(bound)) + name_field_;
    return n + packed_varint_field(index_);
  }
  char* write(Id id, const Bound& bound, char* p) const {
    p = write_varint_field(p, 1, id);
    p = write_varint_field(p, 2, b_.kind);
    p = xf::write(bound, write_length_key(p, 3, xf::body(bound)));
    p = write_text_field(p, 4, b_.name);
    return write_packed_varint_field(p, 5, index_);
  }

 private:
  const DecisionVariableBlock& b_;
  std::vector<Id> index_;
  std::size_t name_field_ = 0;
};

// ---- Constraints.

std::size_t entry_body(const std::pair<std::string, std::string>& kv) {
  std::size_t n = 0;
  if (!kv.first.empty()) n += text_field(kv.first);
  if (!kv.second.empty()) n += text_field(kv.second);
  return n;
}

std::size_t body(const Constraint& c) {
  std::size_t n = varint_field(c.id) + varint_field(c.equality);
  if (c.function) n += length_field(body(*c.function));
  for (const auto& kv : c.parameters) n += length_field(entry_body(kv));
  if (c.name) n += text_field(*c.name);
  return n + packed_varint_field(c.subscripts);
}
char* write(const Constraint& c, char* p) {
  p = write_varint_field(p, 1, c.id);
  p = write_varint_field(p, 2, c.equality);
  if (c.function) p = write(*c.function, write_length_key(p, 3, body(*c.function)));
  for (const auto& kv : c.parameters) {
    p = write_length_key(p, 5, entry_body(kv));
    if (!kv.first.empty()) p = write_text_field(p, 1, kv.first);
    if (!kv.second.empty()) p = write_text_field(p, 2, kv.second);
  }
  if (c.name) p = write_text_field(p, 6, *c.name);
  return write_packed_varint_field(p, 8, c.subscripts);
}

// ---- Instance.

std::size_t body(const Description& d) {
  std::size_t n = 0;
  if (d.name) n += text_field(*d.name);
  if (d.creator) n += text_field(*d.creator);
  return n;
}
char* write(const Description& d, char* p) {
  if (d.name) p = write_text_field(p, 1, *d.name);
  if (d.creator) p = write_text_field(p, 4, *d.creator);
  return p;
}

std::size_t body(const OneHotHint& h) { return varint_field(h.constraint_id) + packed_varint_field(h.variable_ids); }
char* write(const OneHotHint& h, char* p) {
  p = write_varint_field(p, 1, h.constraint_id);
  return write_packed_varint_field(p, 2, h.variable_ids);
}

std::size_t body(const InstanceHints& h) {
  std::size_t n = 0;
  for (const OneHotHint& x : h.one_hot) n += length_field(body(x));
  return n;
}
char* write(const InstanceHints& h, char* p) {
  for (const OneHotHint& x : h.one_hot) p = write(x, write_length_key(p, 2, body(x)));
  return p;
}

std::size_t body(const Instance& m) {
  std::size_t n = 0;
  if (m.description) n += length_field(body(*m.description));
  for (const DecisionVariableBlock& b : m.decision_variables) {
    BlockElements elements(b);
    elements.for_each([&](Id id, const Bound& bound) { n += length_field(elements.body(id, bound)); });
  }
  if (m.objective) n += length_field(body(*m.objective));
  for (const Constraint& c : m.constraints) n += length_field(body(c));
  n += m.encoded_constraints.size();
  n += varint_field(m.sense);
  if (m.hints) n += length_field(body(*m.hints));
  return n;
}
char* write(const Instance& m, char* p) {
  if (m.description) p = write(*m.description, write_length_key(p, 1, body(*m.description)));
  for (const DecisionVariableBlock& b : m.decision_variables) {
    BlockElements elements(b);
    elements.for_each(
        [&](Id id, const Bound& bound) { p = elements.write(id, bound, write_length_key(p, 2, elements.body(id, bound))); });
  }
  if (m.objective) p = write(*m.objective, write_length_key(p, 3, body(*m.objective)));
  for (const Constraint& c : m.constraints) p = write(c, write_length_key(p, 4, body(c)));
  p = m.encoded_constraints.copy_to(p);
  p = write_varint_field(p, 5, m.sense);
  if (m.hints) p = write(*m.hints, write_length_key(p, 7, body(*m.hints)));
  return p;
}

}  // namespace

void append_instance_constraint(ByteChunks& out, const Constraint& c) {
  const std::size_t b = body(c);
  write(c, write_length_key(out.append(length_field(b)), 4, b));
}

std::size_t encoded_size(const Instance& m) { return body(m); }
std::size_t encoded_size(const DecisionVariable& m) { return body(m); }
std::size_t encoded_size(const Constraint& m) { return body(m); }
std::size_t encoded_size(const Function& m) { return body(m); }

void encode_into(const Instance& m, char* out) { write(m, out); }
void encode_into(const DecisionVariable& m, char* out) { write(m, out); }
void encode_into(const Constraint& m, char* out) { write(m, out); }
void encode_into(const Function& m, char* out) { write(m, out); }

}  // namespace orv::xf
