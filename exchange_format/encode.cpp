#include "exchange_format/encode.hpp"
#include "exchange_format/element_bounds.hpp"
#include "exchange_format/helper_threads.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vantor/v1/constraint.fields.hpp"
#include "vantor/v1/decision_variable.fields.hpp"
#include "vantor/v1/function.fields.hpp"
#include "vantor/v1/instance.fields.hpp"
#include "wire_format/writer.hpp"

namespace orv::xf {

namespace msg = proto::vantor::v1;
using namespace wire;

// The codes that the records keep, as the schema numbers them.
static_assert(static_cast<std::uint64_t>(Kind::Binary) == msg::DecisionVariable::Kind::kBinary &&
              static_cast<std::uint64_t>(Kind::Integer) == msg::DecisionVariable::Kind::kInteger &&
              static_cast<std::uint64_t>(Kind::Continuous) == msg::DecisionVariable::Kind::kContinuous &&
              static_cast<std::uint64_t>(Kind::SemiInteger) == msg::DecisionVariable::Kind::kSemiInteger &&
              static_cast<std::uint64_t>(Kind::SemiContinuous) == msg::DecisionVariable::Kind::kSemiContinuous);
static_assert(static_cast<std::uint64_t>(Equality::EqualToZero) == msg::Constraint::Equality::kEqualToZero &&
              static_cast<std::uint64_t>(Equality::LessThanOrEqualToZero) ==
                  msg::Constraint::Equality::kLessThanOrEqualToZero);

FunctionView view_of(const Function& f) {
  FunctionView view;
  view.form = f.form();
  switch (view.form) {
    case Function::Form::Constant: view.constant = f.as_constant(); break;
    case Function::Form::Linear:
      view.constant = f.as_linear().constant;
      view.terms = f.as_linear().terms;
      break;
    default: view.function = &f; break;
  }
  return view;
}

namespace {

void check_end(const char* p, const char* expected) {
  if (p != expected) throw InvariantError("Encoded size differs from the bytes written");
}

// ---- Long runs of items (terms, decision variables) written in pieces on helper threads.

// Runs from this many items on are cut, into pieces of this many items or more.
constexpr std::size_t kSplitItems = std::size_t{1} << 17;
constexpr std::size_t kPieceItems = std::size_t{1} << 15;

// A run of items cut into pieces: every piece is measured, on the calling thread or a helper,
// then written at its place, which the pieces before it fix.
class Pieces {
 public:
  // Whether a run of `count` items is cut: when it is long and there are helpers.
  static bool worth(std::size_t count) { return count >= kSplitItems && helper_count() > 0; }

  explicit Pieces(std::size_t count)
      : count_(count),
        pieces_(std::max<std::size_t>(1, std::min<std::size_t>(4 * (helper_count() + 1), count / kPieceItems))),
        at_(pieces_ + 1, 0) {}

  std::size_t count() const { return pieces_; }

  // measure(k, first, last): the bytes of items first..last-1, piece k. Returns the bytes of
  // all. Pieces run on helper threads: measure neither throws nor allocates.
  template <class Measure>
  std::size_t measure(Measure measure) {
    run_pieces(pieces_, [&](std::size_t k) { at_[k + 1] = measure(k, first(k), first(k + 1)); });
    for (std::size_t k = 0; k < pieces_; ++k) at_[k + 1] += at_[k];
    return at_[pieces_];
  }
  // write(k, at, first, last): items first..last-1, piece k, written at `at`, returning their
  // end. Returns the end of all, written from p. Like measure, write neither throws nor
  // allocates; the ends are checked here.
  template <class Write>
  char* write(char* p, Write write) {
    std::vector<char*> ends(pieces_);
    run_pieces(pieces_, [&](std::size_t k) { ends[k] = write(k, p + at_[k], first(k), first(k + 1)); });
    for (std::size_t k = 0; k < pieces_; ++k) check_end(ends[k], p + at_[k + 1]);
    return p + at_[pieces_];
  }

 private:
  // The first item of piece k (count_ for k == pieces_): the items shared out evenly.
  std::size_t first(std::size_t k) const { return count_ / pieces_ * k + std::min(k, count_ % pieces_); }

  std::size_t count_, pieces_;
  std::vector<std::size_t> at_;  // where each piece starts, from the run's start
};

// ---- Function and its parts.

// Terms and lengths are measured and placed below with one-byte keys in mind.
static_assert(key_size(msg::Linear::kTerms) == 1 && key_size(msg::LinearTerm::kId) == 1 &&
              key_size(msg::LinearTerm::kCoefficient) == 1);

// A linear term's field takes at most 22 bytes (key, length, id field, coefficient field), so
// its length takes one byte.
constexpr std::size_t kMostTermBytes = key_size(msg::Linear::kTerms) + 1 + key_size(msg::LinearTerm::kId) + 10 +
                                       key_size(msg::LinearTerm::kCoefficient) + 8;
static_assert(kMostTermBytes == 22);
// The most bytes a varint field takes.
template <class F>
constexpr std::size_t most_varint_field(F f) {
  return key_size(f) + 10;
}
// The room write_linear_function_field asks for with n terms: the field at its largest (two
// one-byte keys and their lengths, the terms, the constant field) and 18 bytes more.
constexpr std::size_t linear_function_room(std::size_t n) {
  return 2 * (1 + 10) + n * kMostTermBytes + key_size(msg::Linear::kConstant) + 8 + 18;
}
// The fields of a constraint instance with a linear function besides the terms, the
// parameters, the equality and the name take at most kMostFixedBytes (id, subscripts key and
// length, and the function's room without its terms).
constexpr std::size_t kMostFixedBytes = most_varint_field(msg::Constraint::kId) +
                                        key_size(msg::Constraint::kSubscripts) + 10 + linear_function_room(0);
static_assert(kMostFixedBytes == 11 + 2 * 11 + 9 + 11 + 18);

// A linear term's body (at most 20 bytes). Without branches (long sums of terms are measured
// in a tight loop): a varint of bit width w takes (9w + 64) / 64 bytes, the same as
// varint_size.
inline std::size_t term_body(const LinearTerm& t) {
  const auto width = static_cast<std::size_t>(std::bit_width(t.id | 1));
  return static_cast<std::size_t>(t.id != 0) * (key_size(msg::LinearTerm::kId) + (9 * width + 64) / 64) +
         static_cast<std::size_t>(t.coefficient != 0.0) * (key_size(msg::LinearTerm::kCoefficient) + 8);
}

// The terms fields of a Linear.
std::size_t terms_size(std::span<const LinearTerm> terms) {
  std::size_t n = 0;
  for (const LinearTerm& t : terms) n += key_size(msg::Linear::kTerms) + 1 + term_body(t);
  return n;
}
char* write_terms(std::span<const LinearTerm> terms, char* p) {
  for (const LinearTerm& t : terms) {
    // The body first, then its one-byte length in front of it.
    char* q = write_varint_field(p + 2, msg::LinearTerm::kId, t.id);
    q = write_double_field(q, msg::LinearTerm::kCoefficient, t.coefficient);
    put_key(p, msg::Linear::kTerms);
    p[1] = static_cast<char>(q - p - 2);
    p = q;
  }
  return p;
}

// A Linear's body from its terms and constant (held in a Linear or seen through a view).
std::size_t linear_body(std::span<const LinearTerm> terms, double constant) {
  return terms_size(terms) + double_field(msg::Linear::kConstant, constant);
}
char* write_linear(std::span<const LinearTerm> terms, double constant, char* p) {
  return write_double_field(write_terms(terms, p), msg::Linear::kConstant, constant);
}

// The bytes of a length whose value is at most `most`, guessed before the body it measures is
// written: one where bodies are mostly short, else as many as `most` takes.
inline std::size_t guessed_length_bytes(std::size_t most) {
  return most < (std::size_t{1} << 14) ? 1 : varint_size(most);
}

// write_linear_function_field for many terms: the terms are measured in pieces, then the keys
// and lengths written and the pieces written in their places.
template <class F>
char* write_linear_function_field_in_pieces(char* p, F field, std::span<const LinearTerm> terms, double constant) {
  Pieces pieces(terms.size());
  auto part = [&](std::size_t first, std::size_t last) { return terms.subspan(first, last - first); };
  const std::size_t linear = pieces.measure([&](std::size_t, std::size_t first, std::size_t last) {
    return terms_size(part(first, last));
  }) + double_field(msg::Linear::kConstant, constant);
  p = write_length_key(p, field, length_field(msg::Function::kLinear, linear));
  p = write_length_key(p, msg::Function::kLinear, linear);
  p = pieces.write(p, [&](std::size_t, char* at, std::size_t first, std::size_t last) {
    return write_terms(part(first, last), at);
  });
  return write_double_field(p, msg::Linear::kConstant, constant);
}

// A Function field (`field`: a constraint's function or an instance's objective) holding the
// linear form, written at `p` in one pass: the Linear body first, after room for the two keys
// and lengths as guessed, moved when they take another number of bytes. `p` must have room for
// the field and 18 bytes more.
template <class F>
char* write_linear_function_field(char* p, F field, std::span<const LinearTerm> terms, double constant) {
  static_assert(key_size(field) == 1 && key_size(msg::Function::kLinear) == 1);
  if (Pieces::worth(terms.size())) return write_linear_function_field_in_pieces(p, field, terms, constant);
  const std::size_t most = terms.size() * kMostTermBytes + 9;
  const std::size_t guess_linear = guessed_length_bytes(most);
  char* const body = p + 2 + guess_linear + guessed_length_bytes(1 + guess_linear + most);
  char* end = write_linear(terms, constant, body);
  const auto linear = static_cast<std::size_t>(end - body);
  const std::size_t function = length_field(msg::Function::kLinear, linear);
  char* const placed = p + 2 + varint_size(linear) + varint_size(function);
  if (placed != body) {
    std::memmove(placed, body, linear);
    end = placed + linear;
  }
  p = write_length_key(p, field, function);
  write_length_key(p, msg::Function::kLinear, linear);
  return end;
}

std::size_t body(const Linear& l) { return linear_body(l.terms, l.constant); }
char* write(const Linear& l, char* p) { return write_linear(l.terms, l.constant, p); }

std::size_t body(const Monomial& m) {
  return packed_field(msg::Monomial::kIds, m.ids.size(), packed_varint_body(m.ids)) +
         double_field(msg::Monomial::kCoefficient, m.coefficient);
}
char* write(const Monomial& m, char* p) {
  p = write_packed_varint_field(p, msg::Monomial::kIds, m.ids, packed_varint_body(m.ids));
  return write_double_field(p, msg::Monomial::kCoefficient, m.coefficient);
}

// The body sizes inside a Function, computed once for both passes. A Function is measured
// and written through its view.
struct FunctionSizes {
  std::size_t total = 0;    // the Function's body
  std::size_t form = 0;     // the body of the form's message (Linear, Quadratic or Polynomial)
  std::size_t rows = 0;     // Quadratic: packed list bodies and the linear part's body
  std::size_t columns = 0;
  std::size_t linear = 0;
};

FunctionSizes sizes_of(const FunctionView& f) {
  FunctionSizes s;
  switch (f.form) {
    case Function::Form::None: return s;
    case Function::Form::Constant:
      // A oneof member is written also when 0.0.
      s.total = key_size(msg::Function::kConstant) + 8;
      return s;
    case Function::Form::Linear:
      s.form = linear_body(f.terms, f.constant);
      s.total = length_field(msg::Function::kLinear, s.form);
      return s;
    case Function::Form::Quadratic: {
      const Quadratic& q = f.function->as_quadratic();
      s.rows = packed_varint_body(q.rows);
      s.columns = packed_varint_body(q.columns);
      s.form = packed_field(msg::Quadratic::kRows, q.rows.size(), s.rows) +
               packed_field(msg::Quadratic::kColumns, q.columns.size(), s.columns) +
               packed_field(msg::Quadratic::kValues, q.values.size(), 8 * q.values.size());
      if (q.linear) {
        s.linear = body(*q.linear);
        s.form += length_field(msg::Quadratic::kLinear, s.linear);
      }
      s.total = length_field(msg::Function::kQuadratic, s.form);
      return s;
    }
    case Function::Form::Polynomial:
      for (const Monomial& m : f.function->as_polynomial().terms)
        s.form += length_field(msg::Polynomial::kTerms, body(m));
      s.total = length_field(msg::Function::kPolynomial, s.form);
      return s;
  }
  return s;
}
FunctionSizes sizes_of(const Function& f) { return sizes_of(view_of(f)); }

char* write(const FunctionView& f, const FunctionSizes& s, char* p) {
  switch (f.form) {
    case Function::Form::None: return p;
    case Function::Form::Constant: return write_present_double_field(p, msg::Function::kConstant, f.constant);
    case Function::Form::Linear:
      return write_linear(f.terms, f.constant, write_length_key(p, msg::Function::kLinear, s.form));
    case Function::Form::Quadratic: {
      const Quadratic& q = f.function->as_quadratic();
      p = write_length_key(p, msg::Function::kQuadratic, s.form);
      p = write_packed_varint_field(p, msg::Quadratic::kRows, q.rows, s.rows);
      p = write_packed_varint_field(p, msg::Quadratic::kColumns, q.columns, s.columns);
      p = write_packed_double_field(p, msg::Quadratic::kValues, q.values.data(), q.values.size());
      if (q.linear) p = write(*q.linear, write_length_key(p, msg::Quadratic::kLinear, s.linear));
      return p;
    }
    case Function::Form::Polynomial:
      p = write_length_key(p, msg::Function::kPolynomial, s.form);
      for (const Monomial& m : f.function->as_polynomial().terms)
        p = write(m, write_length_key(p, msg::Polynomial::kTerms, body(m)));
      return p;
  }
  return p;
}
char* write(const Function& f, const FunctionSizes& s, char* p) { return write(view_of(f), s, p); }

// ---- Decision variables.

inline std::size_t body(const Bound& b) {
  return double_field(msg::Bound::kLower, b.lower) + double_field(msg::Bound::kUpper, b.upper);
}
inline char* write(const Bound& b, char* p) {
  p = write_double_field(p, msg::Bound::kLower, b.lower);
  return write_double_field(p, msg::Bound::kUpper, b.upper);
}

std::size_t body(const DecisionVariable& d) {
  std::size_t n = varint_field(msg::DecisionVariable::kId, d.id) + varint_field(msg::DecisionVariable::kKind, d.kind) +
                  packed_field(msg::DecisionVariable::kSubscripts, d.subscripts.size(),
                               packed_varint_body(d.subscripts));
  if (d.bound) n += length_field(msg::DecisionVariable::kBound, body(*d.bound));
  if (d.name) n += text_field(msg::DecisionVariable::kName, *d.name);
  return n;
}
char* write(const DecisionVariable& d, char* p) {
  p = write_varint_field(p, msg::DecisionVariable::kId, d.id);
  p = write_varint_field(p, msg::DecisionVariable::kKind, d.kind);
  if (d.bound) p = write(*d.bound, write_length_key(p, msg::DecisionVariable::kBound, body(*d.bound)));
  if (d.name) p = write_text_field(p, msg::DecisionVariable::kName, *d.name);
  return write_packed_varint_field(p, msg::DecisionVariable::kSubscripts, d.subscripts,
                                   packed_varint_body(d.subscripts));
}

// Elements of a block are measured and written with one-byte keys in mind, and with lengths
// of one byte for their bounds (at most 18 bytes).
static_assert(key_size(msg::Instance::kDecisionVariables) == 1 && key_size(msg::DecisionVariable::kId) == 1 &&
              key_size(msg::DecisionVariable::kBound) == 1 && key_size(msg::DecisionVariable::kSubscripts) == 1);

// The elements of a block, one DecisionVariable message each (Instance field 2), with their
// subscripts counted up in row-major order. Every element's message has the same kind and
// name; only the id, the bound and the subscripts differ.
class BlockElements {
 public:
  explicit BlockElements(const DecisionVariableBlock& b)
      : b_(b),
        index_(b.shape.size(), 0),
        fixed_(varint_field(msg::DecisionVariable::kKind, b.kind) + text_field(msg::DecisionVariable::kName, b.name)) {}

  // f(id, bound, body size of the element's message) for every element in id order.
  template <class F>
  void for_each(F&& f) {
    std::fill(index_.begin(), index_.end(), 0);
    std::size_t index_body = index_.size();  // every subscript 0: one byte each
    for (Id id = b_.start; id < b_.end; ++id) {
      const Bound& bound = b_.bound(id);
      f(id, bound, index_body,
        varint_field(msg::DecisionVariable::kId, id) + fixed_ + 2 + body(bound) +
            packed_field(msg::DecisionVariable::kSubscripts, index_.size(), index_body));
      // The next subscripts: the last axis counts up, carrying into earlier ones.
      for (std::size_t k = index_.size(); k-- > 0;) {
        index_body -= varint_size(index_[k]);
        if (++index_[k] < b_.shape[k]) {
          index_body += varint_size(index_[k]);
          break;
        }
        index_[k] = 0;
        index_body += 1;
      }
    }
  }
  // Whether the elements of a block whose bounds are uniform may be written in pieces on
  // several threads: each piece's place is known by measuring the pieces before it, and
  // nothing is looked up that keeps state (the bounds are all recorded, or none is).
  bool splits() const {
    const Id count = b_.end - b_.start;
    const Id marked = b_.bounds != nullptr ? b_.bounds->marked() : 0;
    Id elements = 1;
    for (Id len : b_.shape) elements = len != 0 && elements > ~Id{0} / len ? ~Id{0} : elements * len;
    return (marked == 0 || marked == count) && (b_.shape.empty() || elements == count);
  }

  // What write_uniform writes goes to a Writer; a Counter measures it.
  struct Writer {
    char* p;
    void length_key(std::size_t length) { p = write_length_key(p, msg::Instance::kDecisionVariables, length); }
    void id(Id id) { p = write_varint_field(p, msg::DecisionVariable::kId, id); }
    void subscripts_key(std::size_t length) { p = write_length_key(p, msg::DecisionVariable::kSubscripts, length); }
    void small(const char* s, std::size_t n) { p = put_small(p, s, n); }
    void varint(Id v) { p = put_varint(p, v); }
  };
  struct Counter {
    std::size_t n = 0;
    void length_key(std::size_t length) { n += key_size(msg::Instance::kDecisionVariables) + varint_size(length); }
    void id(Id id) { n += varint_field(msg::DecisionVariable::kId, id); }
    void subscripts_key(std::size_t length) { n += key_size(msg::DecisionVariable::kSubscripts) + varint_size(length); }
    void small(const char*, std::size_t k) { n += k; }
    void varint(Id v) { n += varint_size(v); }
  };

  // What write_uniform works with besides its room, made on the calling thread, so that the
  // pieces written on helpers allocate nothing: the two middles of the elements, and the
  // scratch of each writer.
  struct Middles {
    std::string with_common, with_default;
  };
  Middles middles() const {
    return Middles{middle(b_.bounds != nullptr ? b_.bounds->common() : b_.default_bound), middle(b_.default_bound)};
  }
  struct Scratch {
    explicit Scratch(std::size_t axes) : ids(2 * axes), leading(10 * axes, '\0') {}
    std::vector<Id> ids;  // the shape, then the subscripts
    std::string leading;
  };
  std::size_t axes() const { return b_.shape.size(); }

  // The elements from..to-1 of the block (counted from its first), when none has a bound of its
  // own (each has the common or the default one): its id field, one of the two middles and its
  // subscripts, kept encoded.
  template <class Out>
  void write_uniform(Out& out, const Middles& middles, Scratch& scratch, Id from, Id to) const noexcept {
    // Everything the loop reads is in locals: the bytes it writes could be anything's.
    const char* const common_bytes = middles.with_common.data();
    const char* const default_bytes = middles.with_default.data();
    const std::size_t common_size = middles.with_common.size(), default_size = middles.with_default.size();
    const ElementBounds* const bounds = b_.bounds;
    const Id start = b_.start;
    const Id marked = bounds != nullptr ? bounds->marked() : 0;
    const bool all_common = marked == b_.end - start;
    const std::size_t axes = b_.shape.size();
    // The subscripts but the last, kept encoded (they change when the last one wraps), and
    // the last one, which counts up with the id; all of them those of element `from`.
    Id* const shape = scratch.ids.data();
    Id* const index = shape + axes;
    std::copy(b_.shape.begin(), b_.shape.end(), shape);
    std::fill(index, index + axes, Id{0});
    for (std::size_t k = axes, rest = from; k-- > 0 && rest != 0;) {
      index[k] = rest % shape[k];
      rest /= shape[k];
    }
    char* const leading = scratch.leading.data();
    std::size_t leading_size = 0;
    for (std::size_t k = 0; k + 1 < axes; ++k)
      leading_size = static_cast<std::size_t>(put_varint(leading + leading_size, index[k]) - leading);
    const Id last_length = axes > 0 ? shape[axes - 1] : 0;
    Id last = axes > 0 ? index[axes - 1] : 0;
    for (Id id = start + from; id < start + to; ++id) {
      const bool recorded = all_common || (marked != 0 && bounds->find(id - start) != nullptr);
      const char* const mid = recorded ? common_bytes : default_bytes;
      const std::size_t mid_size = recorded ? common_size : default_size;
      if (axes == 0) {
        out.length_key(varint_field(msg::DecisionVariable::kId, id) + mid_size);
        out.id(id);
        out.small(mid, mid_size);
        continue;
      }
      const std::size_t length = leading_size + varint_size(last);
      out.length_key(varint_field(msg::DecisionVariable::kId, id) + mid_size +
                     length_field(msg::DecisionVariable::kSubscripts, length));
      out.id(id);
      out.small(mid, mid_size);
      out.subscripts_key(length);
      out.small(leading, leading_size);
      out.varint(last);
      // The next subscripts: the last axis counts up, carrying into earlier ones.
      if (++last < last_length) continue;
      last = 0;
      for (std::size_t k = axes - 1; k-- > 0;) {
        if (++index[k] < shape[k]) break;
        index[k] = 0;
      }
      char* q = leading;
      for (std::size_t k = 0; k + 1 < axes; ++k) q = put_varint(q, index[k]);
      leading_size = static_cast<std::size_t>(q - leading);
    }
  }

  // An element whose bounds differ (uniform blocks go through write_uniform).
  char* write(char* p, Id id, const Bound& bound, std::size_t index_body) {
    p = write_varint_field(p, msg::DecisionVariable::kId, id);
    p = write_middle(p, bound);
    return write_packed_varint_field(p, msg::DecisionVariable::kSubscripts, index_, index_body);
  }

 private:
  // The middle of an element with `bound`, encoded.
  std::string middle(const Bound& bound) const {
    std::string m(fixed_ + 2 + body(bound), '\0');
    write_middle(m.data(), bound);
    return m;
  }
  // Kind, bound and name: fixed_ + 2 + body(bound) bytes.
  char* write_middle(char* p, const Bound& bound) const {
    p = write_varint_field(p, msg::DecisionVariable::kKind, b_.kind);
    p = put_key(p, msg::DecisionVariable::kBound);
    *p++ = static_cast<char>(body(bound));  // at most 18 bytes
    p = xf::write(bound, p);
    return put_small(write_length_key(p, msg::DecisionVariable::kName, b_.name.size()), b_.name);
  }

  const DecisionVariableBlock& b_;
  std::vector<Id> index_;
  std::size_t fixed_;
};

// ---- Constraints.

std::size_t entry_body(const std::pair<std::string, std::string>& kv) {
  std::size_t n = 0;
  if (!kv.first.empty()) n += text_field(msg::Constraint::ParametersEntry::kKey, kv.first);
  if (!kv.second.empty()) n += text_field(msg::Constraint::ParametersEntry::kValue, kv.second);
  return n;
}

struct ConstraintSizes {
  std::size_t total = 0;
  FunctionSizes function;
  std::size_t subscripts = 0;  // packed list body
};

ConstraintSizes sizes_of(const Constraint& c) {
  ConstraintSizes s;
  std::size_t n = varint_field(msg::Constraint::kId, c.id) + varint_field(msg::Constraint::kEquality, c.equality);
  if (c.function) {
    s.function = sizes_of(*c.function);
    n += length_field(msg::Constraint::kFunction, s.function.total);
  }
  for (const auto& kv : c.parameters) n += length_field(msg::Constraint::kParameters, entry_body(kv));
  if (c.name) n += text_field(msg::Constraint::kName, *c.name);
  s.subscripts = packed_varint_body(c.subscripts);
  s.total = n + packed_field(msg::Constraint::kSubscripts, c.subscripts.size(), s.subscripts);
  return s;
}
char* write(const Constraint& c, const ConstraintSizes& s, char* p) {
  p = write_varint_field(p, msg::Constraint::kId, c.id);
  p = write_varint_field(p, msg::Constraint::kEquality, c.equality);
  if (c.function) p = write(*c.function, s.function, write_length_key(p, msg::Constraint::kFunction, s.function.total));
  for (const auto& kv : c.parameters) {
    p = write_length_key(p, msg::Constraint::kParameters, entry_body(kv));
    if (!kv.first.empty()) p = write_text_field(p, msg::Constraint::ParametersEntry::kKey, kv.first);
    if (!kv.second.empty()) p = write_text_field(p, msg::Constraint::ParametersEntry::kValue, kv.second);
  }
  if (c.name) p = write_text_field(p, msg::Constraint::kName, *c.name);
  return write_packed_varint_field(p, msg::Constraint::kSubscripts, c.subscripts, s.subscripts);
}

// ---- Instance.

std::size_t body(const Description& d) {
  std::size_t n = 0;
  if (d.name) n += text_field(msg::Description::kName, *d.name);
  if (d.creator) n += text_field(msg::Description::kCreator, *d.creator);
  return n;
}
char* write(const Description& d, char* p) {
  if (d.name) p = write_text_field(p, msg::Description::kName, *d.name);
  if (d.creator) p = write_text_field(p, msg::Description::kCreator, *d.creator);
  return p;
}

std::size_t body(const OneHotHint& h) {
  return varint_field(msg::OneHotHint::kConstraintId, h.constraint_id) +
         packed_field(msg::OneHotHint::kVariableIds, h.variable_ids.size(), packed_varint_body(h.variable_ids));
}
char* write(const OneHotHint& h, char* p) {
  p = write_varint_field(p, msg::OneHotHint::kConstraintId, h.constraint_id);
  return write_packed_varint_field(p, msg::OneHotHint::kVariableIds, h.variable_ids,
                                   packed_varint_body(h.variable_ids));
}

std::size_t body(const InstanceHints& h) {
  std::size_t n = 0;
  for (const OneHotHint& x : h.one_hot) n += length_field(msg::InstanceHints::kOneHot, body(x));
  return n;
}
char* write(const InstanceHints& h, char* p) {
  for (const OneHotHint& x : h.one_hot) p = write(x, write_length_key(p, msg::InstanceHints::kOneHot, body(x)));
  return p;
}

}  // namespace

void ConstraintEntryWriter::start(std::uint8_t equality,
                                  std::span<const std::pair<std::string, std::string>> parameters,
                                  const std::optional<std::string>& name) {
  equality_.resize(varint_field(msg::Constraint::kEquality, equality));
  write_varint_field(equality_.data(), msg::Constraint::kEquality, equality);
  keys_.clear();
  for (const auto& kv : parameters) {
    std::string& key =
        keys_.emplace_back(kv.first.empty() ? 0 : text_field(msg::Constraint::ParametersEntry::kKey, kv.first), '\0');
    if (!kv.first.empty()) write_text_field(key.data(), msg::Constraint::ParametersEntry::kKey, kv.first);
  }
  name_.resize(name ? text_field(msg::Constraint::kName, *name) : 0);
  if (name) write_text_field(name_.data(), msg::Constraint::kName, *name);
}

void ConstraintEntryWriter::encode_parameter(std::size_t k, std::string_view value, std::string& out) const {
  const std::size_t body =
      keys_[k].size() + (value.empty() ? 0 : text_field(msg::Constraint::ParametersEntry::kValue, value));
  const std::size_t at = out.size();
  out.resize(at + length_field(msg::Constraint::kParameters, body));
  char* p = write_length_key(out.data() + at, msg::Constraint::kParameters, body);
  p = put_small(p, keys_[k]);
  if (!value.empty()) write_text_field(p, msg::Constraint::ParametersEntry::kValue, value);
}

void ConstraintEntryWriter::encode_subscript(std::int64_t subscript, std::string& out) {
  char bytes[10];
  out.append(bytes, put_varint(bytes, static_cast<std::uint64_t>(subscript)));
}

void ConstraintEntryWriter::encode_forall(std::span<const std::pair<std::string, std::string>> parameters,
                                          std::span<const std::int64_t> subscripts, std::string& bytes,
                                          std::vector<EncodedForallValue>& fields) const {
  // Entry k's parameter, then all the subscripts with the first entry (they are written back
  // to back in any case). The bytes are given their room first, so that the views stay valid.
  std::size_t room = 10 * subscripts.size();
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    const std::string& value = parameters[k].second;
    const std::size_t value_field = value.empty() ? 0 : text_field(msg::Constraint::ParametersEntry::kValue, value);
    room += length_field(msg::Constraint::kParameters, keys_[k].size() + value_field);
  }
  bytes.clear();
  bytes.reserve(room);
  fields.assign(std::max<std::size_t>(parameters.size(), subscripts.empty() ? 0 : 1), EncodedForallValue{});
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    const std::size_t at = bytes.size();
    encode_parameter(k, parameters[k].second, bytes);
    fields[k].parameter = std::string_view(bytes.data() + at, bytes.size() - at);
  }
  const std::size_t at = bytes.size();
  for (std::int64_t s : subscripts) encode_subscript(s, bytes);
  if (!fields.empty()) fields[0].subscript = std::string_view(bytes.data() + at, bytes.size() - at);
}

char* ConstraintEntryWriter::write_forall(char* p, std::span<const EncodedForallValue> values,
                                          std::size_t subscripts) const {
  for (const EncodedForallValue& v : values) p = put_small(p, v.parameter);
  p = put_small(p, name_);
  if (subscripts != 0) {
    p = write_length_key(p, msg::Constraint::kSubscripts, subscripts);
    for (const EncodedForallValue& v : values) p = put_small(p, v.subscript);
  }
  return p;
}

void ConstraintEntryWriter::append(ByteBuffer& out, Id id, const FunctionView* view,
                                   std::span<const EncodedForallValue> values) {
  std::size_t parameters = 0, subscripts = 0;
  for (const EncodedForallValue& v : values) {
    parameters += v.parameter.size();
    subscripts += v.subscript.size();
  }
  // A linear function (most constraints): the body is written once, straight into the buffer
  // after room for its key and length as guessed, and its length read off the end instead of
  // measured first (the body moves when the length takes another number of bytes).
  if (view != nullptr && view->form == Function::Form::Linear) {
    const std::size_t most = kMostFixedBytes + equality_.size() + name_.size() + parameters + subscripts +
                             view->terms.size() * kMostTermBytes;
    const std::size_t at = out.size();
    constexpr std::size_t key = key_size(msg::Instance::kConstraints);
    char* const start = out.append(key + guessed_length_bytes(most) + most + 10);
    char* const body = start + key + guessed_length_bytes(most);
    char* p = write_varint_field(body, msg::Constraint::kId, id);
    p = put_small(p, equality_);
    p = write_linear_function_field(p, msg::Constraint::kFunction, view->terms, view->constant);
    p = write_forall(p, values, subscripts);
    const auto n = static_cast<std::size_t>(p - body);
    char* const placed = start + key + varint_size(n);
    if (placed != body) std::memmove(placed, body, n);
    write_length_key(start, msg::Instance::kConstraints, n);
    out.resize(at + length_field(msg::Instance::kConstraints, n));
    return;
  }
  const FunctionSizes function = view != nullptr ? sizes_of(*view) : FunctionSizes{};
  std::size_t n = varint_field(msg::Constraint::kId, id) + equality_.size() + parameters + name_.size() +
                  packed_field(msg::Constraint::kSubscripts, subscripts, subscripts);
  if (view != nullptr) n += length_field(msg::Constraint::kFunction, function.total);

  const std::size_t total = length_field(msg::Instance::kConstraints, n);
  char* const start = out.append(total);
  char* p = write_length_key(start, msg::Instance::kConstraints, n);
  p = write_varint_field(p, msg::Constraint::kId, id);
  p = put_small(p, equality_);
  if (view != nullptr) p = write(*view, function, write_length_key(p, msg::Constraint::kFunction, function.total));
  check_end(write_forall(p, values, subscripts), start + total);
}

namespace {

// The sum of varint_size(v) over v = lo, ..., hi - 1.
std::size_t varint_sizes(Id lo, Id hi) {
  std::size_t total = 0;
  for (unsigned bytes = 1; bytes <= 10 && lo < hi; ++bytes) {
    // Values of `bytes` bytes are those below 2^(7 * bytes).
    const Id limit = bytes < 10 ? Id{1} << (7 * bytes) : hi;
    const Id upto = std::min(hi, limit);
    if (lo < upto) {
      total += bytes * static_cast<std::size_t>(upto - lo);
      lo = upto;
    }
  }
  return total;
}

// The Instance fields of a block's elements. Without recorded bounds of their own every
// element's message is the same but for its id and subscripts, and when each is shorter than
// 128 bytes (one byte of length) the sizes add up by counting, without a pass over them.
std::size_t block_size(const DecisionVariableBlock& b) {
  const Id count = b.end - b.start;
  if (count == 0) return 0;
  Id elements = 1;
  std::size_t largest_index = 0;
  for (Id len : b.shape) {
    elements = len != 0 && elements > ~Id{0} / len ? ~Id{0} : elements * len;
    largest_index += len == 0 ? 1 : varint_size(len - 1);
  }
  const std::size_t fixed =
      varint_field(msg::DecisionVariable::kKind, b.kind) + text_field(msg::DecisionVariable::kName, b.name);
  const std::size_t common = body(b.bounds != nullptr ? b.bounds->common() : Bound{}), other = body(b.default_bound);
  const std::size_t largest = varint_field(msg::DecisionVariable::kId, b.end - 1) + fixed + 2 +
                              std::max(common, other) + (b.shape.empty() ? 0 : 2 + largest_index);
  if ((b.bounds != nullptr && !b.bounds->uniform()) || largest >= 128 || elements != count) {
    std::size_t n = 0;
    BlockElements(b).for_each([&](Id, const Bound&, std::size_t, std::size_t size) {
      n += length_field(msg::Instance::kDecisionVariables, size);
    });
    return n;
  }
  const auto marked = static_cast<std::size_t>(b.bounds != nullptr ? b.bounds->marked() : 0);
  // Each element: key, one byte of length, the id field, kind and name, the bound field (key,
  // length, body) and the packed subscripts (key, length, body).
  std::size_t n = static_cast<std::size_t>(count) * (2 + fixed + 2 + (b.shape.empty() ? 0 : 2)) + marked * common +
                  (static_cast<std::size_t>(count) - marked) * other;
  // The id fields: none for id 0, else key and value.
  const Id first_nonzero = std::max<Id>(b.start, 1);
  if (first_nonzero < b.end) n += static_cast<std::size_t>(b.end - first_nonzero) + varint_sizes(first_nonzero, b.end);
  // Each axis takes each of its values count / length times.
  for (Id len : b.shape) n += static_cast<std::size_t>(count / len) * varint_sizes(0, len);
  return n;
}

}  // namespace

std::size_t leading_size(const Instance& m) {
  std::size_t n = 0;
  if (m.description) n += length_field(msg::Instance::kDescription, body(*m.description));
  for (const DecisionVariableBlock& b : m.decision_variables) n += block_size(b);
  return n;
}

namespace {

// The elements of a uniform block: in pieces on several threads when it is large, each piece
// measured first so that its place is known.
char* write_uniform_block(const BlockElements& elements, const DecisionVariableBlock& b, char* p) {
  const Id count = b.end - b.start;
  const BlockElements::Middles middles = elements.middles();
  if (!Pieces::worth(count) || !elements.splits()) {
    BlockElements::Scratch scratch(elements.axes());
    BlockElements::Writer out{p};
    elements.write_uniform(out, middles, scratch, 0, count);
    return out.p;
  }
  Pieces pieces(count);
  std::vector<BlockElements::Scratch> scratch(pieces.count(), BlockElements::Scratch(elements.axes()));
  pieces.measure([&](std::size_t k, Id first, Id last) {
    BlockElements::Counter size;
    elements.write_uniform(size, middles, scratch[k], first, last);
    return size.n;
  });
  return pieces.write(p, [&](std::size_t k, char* at, Id first, Id last) {
    BlockElements::Writer out{at};
    elements.write_uniform(out, middles, scratch[k], first, last);
    return out.p;
  });
}

char* write_leading(const Instance& m, char* p) {
  if (m.description) p = write(*m.description, write_length_key(p, msg::Instance::kDescription, body(*m.description)));
  for (const DecisionVariableBlock& b : m.decision_variables) {
    BlockElements elements(b);
    if (b.bounds == nullptr || b.bounds->uniform()) {
      p = write_uniform_block(elements, b, p);
      continue;
    }
    elements.for_each([&](Id id, const Bound& bound, std::size_t index_body, std::size_t n) {
      p = elements.write(write_length_key(p, msg::Instance::kDecisionVariables, n), id, bound, index_body);
    });
  }
  return p;
}

std::size_t trailing_size(const Instance& m) {
  std::size_t n = varint_field(msg::Instance::kSense, m.sense);
  if (m.hints) n += length_field(msg::Instance::kHints, body(*m.hints));
  return n;
}

char* write_trailing(const Instance& m, char* p) {
  p = write_varint_field(p, msg::Instance::kSense, m.sense);
  if (m.hints) p = write(*m.hints, write_length_key(p, msg::Instance::kHints, body(*m.hints)));
  return p;
}

}  // namespace

InstanceStart begin_instance(Instance& m, ByteBuffer& out) {
  if (!m.objective) return begin_instance(m, nullptr, out);
  const Function objective = std::move(*m.objective);
  m.objective.reset();
  const FunctionView view = view_of(objective);
  return begin_instance(m, &view, out);
}

InstanceStart begin_instance(const Instance& m, const FunctionView* objective, ByteBuffer& out) {
  if (out.size() != 0 || !m.constraints.empty() || m.objective)
    throw InvariantError("An instance begins in an empty buffer");
  InstanceStart start;
  start.room = leading_size(m);
  if (objective == nullptr) {
    out.append(start.room);
    out.will_write(0, start.room);
    return start;
  }
  if (objective->form == Function::Form::Linear) {
    // Written in one pass, as a constraint's linear function is.
    char* const p = out.append(start.room + linear_function_room(objective->terms.size())) + start.room;
    start.objective = static_cast<std::size_t>(
        write_linear_function_field(p, msg::Instance::kObjective, objective->terms, objective->constant) - p);
    out.resize(start.room + start.objective);
    out.will_write(0, start.room);
    return start;
  }
  const FunctionSizes sizes = sizes_of(*objective);
  start.objective = length_field(msg::Instance::kObjective, sizes.total);
  char* const p = out.append(start.room + start.objective) + start.room;
  check_end(write(*objective, sizes, write_length_key(p, msg::Instance::kObjective, sizes.total)), p + start.objective);
  out.will_write(0, start.room);
  return start;
}

void finish_instance(const Instance& m, ByteBuffer& out, InstanceStart start) {
  if (m.objective || !m.constraints.empty() || start.room > out.size())
    throw InvariantError("An instance is finished as it was begun");
  const std::size_t leading = leading_size(m);
  const std::size_t middle = out.size() - start.room;  // the objective and the constraint entries
  const std::size_t total = leading + middle + trailing_size(m);
  if (total > out.size()) out.resize(total);
  char* const base = out.data();
  if (leading != start.room) std::memmove(base + leading, base + start.room, middle);
  out.resize(total);
  check_end(write_leading(m, base), base + leading);
  check_end(write_trailing(m, base + leading + middle), base + total);
}

std::size_t encoded_size(const DecisionVariable& m) { return body(m); }
std::size_t encoded_size(const Constraint& m) { return sizes_of(m).total; }
std::size_t encoded_size(const Function& m) { return sizes_of(m).total; }

void encode_into(const DecisionVariable& m, char* out) { write(m, out); }
void encode_into(const Constraint& m, char* out) { write(m, sizes_of(m), out); }
void encode_into(const Function& m, char* out) { write(m, sizes_of(m), out); }

}  // namespace orv::xf
