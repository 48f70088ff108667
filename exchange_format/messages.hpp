#pragma once
// Folder `exchange_format/`: the vantor messages in memory (messages), their encoding (encode),
// the function arithmetic (convert/), and the helper threads that large outputs are written and
// their pages mapped with (helper_threads, page_populator). No Python; uses wire_format/.
//
// In-memory records of the vantor exchange-format messages (package vantor.v1).
//
// Each record owns its texts, lists and sub-messages (a DecisionVariableBlock is a view of
// them); an optional field is a std::optional,
// the oneof `form` of Function a tagged choice. Fields that the system never sets are not
// represented. encode.hpp writes them as protocol-buffers bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orv::xf {

using Id = std::uint64_t;

// A broken invariant of this library's values (a Function without a form, a Quadratic whose
// lists differ in length): an internal error, never a user error.
class InvariantError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct Bound {
  double lower = 0.0;
  double upper = 0.0;
};

struct LinearTerm {
  Id id = 0;
  double coefficient = 0.0;
};

// constant + sum of coefficient * x[id].
struct Linear {
  std::vector<LinearTerm> terms;
  double constant = 0.0;
};

// sum over k of values[k] * x[rows[k]] * x[columns[k]] plus the optional linear part.
struct Quadratic {
  std::vector<Id> rows;
  std::vector<Id> columns;
  std::vector<double> values;
  std::optional<Linear> linear;
};

struct Monomial {
  std::vector<Id> ids;  // a repeated id is a power; empty for the constant term
  double coefficient = 0.0;
};

struct Polynomial {
  std::vector<Monomial> terms;
};

// The oneof `form`: not set, constant, linear, quadratic or polynomial. The two large forms
// are boxed so that a Function stays small (a constraint instance holds one).
class Function {
 public:
  enum class Form : std::uint8_t { None = 0, Constant = 1, Linear = 2, Quadratic = 3, Polynomial = 4 };

  Function() = default;
  static Function constant(double c) {
    Function f;
    f.v_ = c;
    return f;
  }
  static Function linear(Linear l) {
    Function f;
    f.v_ = std::move(l);
    return f;
  }
  static Function quadratic(Quadratic q) {
    Function f;
    f.v_ = std::make_unique<Quadratic>(std::move(q));
    return f;
  }
  static Function polynomial(Polynomial p) {
    Function f;
    f.v_ = std::make_unique<Polynomial>(std::move(p));
    return f;
  }

  Form form() const { return static_cast<Form>(v_.index()); }
  double as_constant() const { return std::get<1>(v_); }
  const Linear& as_linear() const { return std::get<2>(v_); }
  Linear& as_linear() { return std::get<2>(v_); }
  const Quadratic& as_quadratic() const { return *std::get<3>(v_); }
  Quadratic& as_quadratic() { return *std::get<3>(v_); }
  const Polynomial& as_polynomial() const { return *std::get<4>(v_); }
  Polynomial& as_polynomial() { return *std::get<4>(v_); }

 private:
  std::variant<std::monostate, double, Linear, std::unique_ptr<Quadratic>, std::unique_ptr<Polynomial>> v_;
};

class ElementBounds;  // element_bounds.hpp

// DecisionVariable.kind: DecisionVarKind + 1.
enum class Kind : std::uint8_t { Binary = 1, Integer = 2, Continuous = 3, SemiInteger = 4, SemiContinuous = 5 };

struct DecisionVariable {
  Id id = 0;
  std::uint8_t kind = 0;
  std::optional<Bound> bound;
  std::optional<std::string> name;
  std::vector<Id> subscripts;
};

// The decision variables of one array (or scalar) variable, ids start..end-1 in row-major
// order over `shape`: the instance lists them without a record per element. A view: the
// name, shape and bounds belong to whoever made the block and must outlive it.
struct DecisionVariableBlock {
  std::string_view name;
  std::uint8_t kind = 0;
  Id start = 0;
  Id end = 0;
  std::span<const Id> shape;
  // The bounds recorded for some ids (none when null); the others have `default_bound`.
  const ElementBounds* bounds = nullptr;
  Bound default_bound;

  // (Defined with ElementBounds.)
  const Bound& bound(Id id) const;
};

// Constraint.equality.
enum class Equality : std::uint8_t { EqualToZero = 1, LessThanOrEqualToZero = 2 };

struct Constraint {
  Id id = 0;
  std::uint8_t equality = 0;
  std::optional<Function> function;
  std::vector<std::pair<std::string, std::string>> parameters;  // map<string, string>
  std::optional<std::string> name;
  std::vector<std::int64_t> subscripts;
};

struct Description {
  std::optional<std::string> name;
  std::optional<std::string> creator;
};

struct OneHotHint {
  Id constraint_id = 0;
  std::vector<Id> variable_ids;
};

struct InstanceHints {
  std::vector<OneHotHint> one_hot;
};

// Bytes appended at the end of storage that a subclass supplies (a Python bytes object, say),
// so that encoded messages can be written where they finally belong. The capacity doubles
// when it runs out: appending n bytes in all costs O(n), and storage that grows by realloc
// (pages remapped, not copied, for large blocks) never holds two copies at once.
class ByteBuffer {
 public:
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Room for n more bytes at the end, contiguous; the caller writes exactly n bytes there.
  char* append(std::size_t n) {
    if (n > capacity_ - size_) reserve(size_ + n);
    char* p = data_ + size_;
    size_ += n;
    if (size_ > mark_) mark_ = passed(size_ - n, size_);
    return p;
  }
  // Sets the size to n; the first min(n, size()) bytes stay, later ones are unspecified.
  void resize(std::size_t n) {
    if (n > capacity_) reserve(n);
    const std::size_t before = size_;
    size_ = n;
    if (size_ > mark_) mark_ = passed(before, size_);
  }
  // The bytes [from, to) of those appended are to be written later: storage may prepare them
  // while other work goes on.
  void will_write(std::size_t from, std::size_t to) {
    to = std::min(to, size_);
    if (from < to) prepare(from, to);
  }
  char* data() { return data_; }
  std::size_t size() const { return size_; }

 protected:
  ByteBuffer() = default;
  ~ByteBuffer() = default;
  // Storage of at least `capacity` bytes whose first size() bytes are those of the current
  // storage (none yet the first time); throws when there is no memory. Returns the storage and
  // sets `capacity` to its size when it gives more.
  virtual char* reallocate(std::size_t& capacity) = 0;
  // Called when the size grows past the mark the last call returned (the first time, and after
  // the storage grows, past 0), with the size before and after and the storage in place;
  // returns the next mark. For storage that prepares memory ahead of the writing.
  virtual std::size_t passed(std::size_t /*before*/, std::size_t /*size*/) { return SIZE_MAX; }
  // For will_write().
  virtual void prepare(std::size_t /*from*/, std::size_t /*to*/) {}
  std::size_t capacity() const { return capacity_; }

 private:
  void reserve(std::size_t needed) {
    const std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_;
    std::size_t capacity = std::max({needed, doubled, std::size_t{4096}});
    data_ = reallocate(capacity);
    capacity_ = capacity;
    mark_ = 0;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mark_ = 0;
};

struct Instance {
  std::optional<Description> description;
  std::vector<DecisionVariableBlock> decision_variables;
  std::optional<Function> objective;
  // Constraints as records; an instance encoded in two steps writes its constraint entries
  // as they are made instead.
  std::vector<Constraint> constraints;
  std::uint8_t sense = 0;
  std::optional<InstanceHints> hints;
};

}  // namespace orv::xf
