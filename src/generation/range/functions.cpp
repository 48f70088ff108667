// The interval functions of the submodules `range`, `range.value` and `range.size`.
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/attempt.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "generation/range/range.hpp"
#include "util/float_cast.hpp"

namespace orv {

namespace {

// Auto is the `range` module itself, which picks a size or a value range from its arguments. Value
// and Size are the submodules, and each of them builds only its own kind of range.
enum class Mode { Auto, Value, Size };

// An Unbounded end takes no argument, so a spec with one Unbounded end takes one parameter and a
// spec with no Unbounded end takes two.
struct FunctionSpec {
  const char* name;
  BoundKind start;
  BoundKind end;
  const char* doc;  // the text after the signature
};

constexpr BoundKind kIn = BoundKind::Included;
constexpr BoundKind kEx = BoundKind::Excluded;
constexpr BoundKind kUn = BoundKind::Unbounded;

// In registration order.
constexpr FunctionSpec kFunctions[] = {
    {"at_least", kIn, kUn,
     R"(`at_least(lb)` returns a closed interval $[\mathtt{lb}, \infty)$; that is, $x \in \mathtt{at\_least(lb)} \iff \mathtt{lb} \leq x$.)"},
    {"at_most", kUn, kIn,
     R"(`at_most(ub)` returns a closed interval $(-\infty, \mathtt{ub}]$; that is, $x \in \mathtt{at\_most(ub)} \iff x \leq \mathtt{ub}$.)"},
    {"open", kEx, kEx,
     R"(`open(lb, ub)` returns an open interval $(\mathtt{lb}, \mathtt{ub})$; that is, $x \in \mathtt{open(lb, ub)} \iff \mathtt{lb} < x < \mathtt{ub}$.)"},
    {"open_closed", kEx, kIn,
     R"(`open_closed(lb, ub)` returns a lower half-open interval $(\mathtt{lb}, \mathtt{ub}]$; that is, $x \in \mathtt{open\_closed(lb, ub)} \iff \mathtt{lb} < x \leq \mathtt{ub}$.)"},
    {"closed_open", kIn, kEx,
     R"(`closed_open(lb, ub)` returns a upper half-open interval $[\mathtt{lb}, \mathtt{ub})$; that is, $x \in \mathtt{closed\_open(lb, ub)} \iff \mathtt{lb} \leq x < \mathtt{ub}$. For size range, it is same as the python's standard `range(lb, ub)` function.)"},
    {"closed", kIn, kIn,
     R"(`closed(lb, ub)` returns a closed interval $[\mathtt{lb}, \mathtt{ub}]$; that is, $x \in \mathtt{closed(lb, ub)} \iff \mathtt{lb} \leq x \leq \mathtt{ub}$.)"},
    {"greater_than", kEx, kUn,
     R"(`greater_than(lb)` returns an open interval $(\mathtt{lb}, \infty)$; that is, $x \in \mathtt{greater\_than(lb)} \iff \mathtt{lb} < x$.)"},
    {"less_than", kUn, kEx,
     R"(`less_than(ub)` returns an open interval $(-\infty, \mathtt{ub})$; that is, $x \in \mathtt{less\_than(ub)} \iff x < \mathtt{ub}$. For size range, it is same as the python's standard `range(ub)` function.)"},
};

// When this is true the parameters are lb and ub; otherwise there is a single parameter, named by
// single_param.
constexpr bool two_bounds(const FunctionSpec& f) { return f.start != kUn && f.end != kUn; }

// The single parameter's name: a lower bound is `arg` in the two submodules.
constexpr const char* single_param(const FunctionSpec& f, Mode m) {
  // For example, at_least is called with `arg` in `range.value` and `range.size` but with `bd` in
  // `range`, while at_most, whose start is unbounded, takes `bd` in every module.
  return m != Mode::Auto && f.start != kUn ? "arg" : "bd";
}

// A number of `range` itself: an unsigned integer when it reads as one, else a float.
struct RangeNumber {
  // Selects which field holds the number: u when it is set, f otherwise.
  bool integer;
  std::uint64_t u;
  double f;
  double as_float() const { return integer ? static_cast<double>(u) : f; }
};

// Tries the unsigned conversion first and falls back to float, so an argument that to_u64 accepts
// always stays an integer; when both conversions fail, the call ends in type_error.
RangeNumber extract_range_number(PyObject* o) {
  if (auto u = py::attempt([&] { return py::to_u64(o); })) return {true, *u, 0.0};
  if (auto f = py::attempt([&] { return py::to_f64(o); })) return {false, 0, *f};
  type_error("Expected int or float.");
}

// An integer is always a size. A float is a size only where whole_u64_from_f64 yields one;
// otherwise the result is empty, which turns the whole call into a value range.
std::optional<std::uint64_t> range_number_to_size(const RangeNumber& n) {
  if (n.integer) return n.u;
  return whole_u64_from_f64(n.f);
}

template <class T>
Bound<T> make_bound(BoundKind kind, T v) {
  // An unbounded end keeps T{} and ignores v.
  return kind == kUn ? Bound<T>::unbounded() : Bound<T>{kind, v};
}

template <class R, class T>
py::Ref build(const FunctionSpec& f, const T* values, py::Ref (*into_py)(const R&)) {
  // The values are used in order: a bounded start takes values[0], and the end takes the next one.
  // For less_than, whose start is unbounded, the end therefore reads values[0].
  R r;
  int next = 0;
  r.start = make_bound(f.start, f.start == kUn ? T{} : values[next++]);
  r.end = make_bound(f.end, f.end == kUn ? T{} : values[next]);
  return into_py(r);
}

template <Mode M, int I>
py::Ref range_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // A constexpr reference into the table, so the parameter count and the parameter list are fixed
  // for each instantiation.
  constexpr const FunctionSpec& f = kFunctions[I];
  constexpr int n = two_bounds(f) ? 2 : 1;
  PyObject* objs[2] = {nullptr, nullptr};
  const char* names[2] = {nullptr, nullptr};
  if constexpr (n == 2) {
    static const py::Param params[] = {py::required("lb"), py::required("ub")};
    auto a = py::parse(f.name, params, args, nargs, kwnames);
    objs[0] = a[0];
    objs[1] = a[1];
    names[0] = "lb";
    names[1] = "ub";
  } else {
    // The name depends on M, so every module's instantiation keeps its own static list.
    static const py::Param params[] = {py::required(single_param(f, M))};
    auto a = py::parse(f.name, params, args, nargs, kwnames);
    objs[0] = a[0];
    names[0] = single_param(f, M);
  }

  if constexpr (M == Mode::Size) {
    std::uint64_t v[2] = {0, 0};
    // Every argument must convert to an unsigned integer; convert_arg names the failing parameter
    // in its error.
    for (int k = 0; k < n; ++k) v[k] = py::convert_arg(names[k], [&] { return py::to_u64(objs[k]); });
    return build<PySizeRange>(f, v, &size_range_into_py);
  } else if constexpr (M == Mode::Value) {
    double v[2] = {0.0, 0.0};
    for (int k = 0; k < n; ++k) v[k] = py::convert_arg(names[k], [&] { return py::to_f64(objs[k]); });
    return build<PyValueRange>(f, v, &value_range_into_py);
  } else {
    // Every argument is read before any of them is classified. The result is a size range only
    // when each argument reads as a size: closed(1, 5) gives a PySizeRange, while closed(1, 5.5)
    // gives a PyValueRange with the ends 1.0 and 5.5.
    RangeNumber numbers[2] = {};
    for (int k = 0; k < n; ++k) numbers[k] = py::convert_arg(names[k], [&] { return extract_range_number(objs[k]); });
    std::uint64_t sizes[2] = {0, 0};
    bool all_sizes = true;
    for (int k = 0; k < n && all_sizes; ++k) {
      auto s = range_number_to_size(numbers[k]);
      if (s) {
        sizes[k] = *s;
      } else {
        all_sizes = false;
      }
    }
    if (all_sizes) return build<PySizeRange>(f, sizes, &size_range_into_py);
    // For one-argument functions numbers[1] stays zero-initialised and gives 0.0, which build
    // never reads.
    double values[2] = {numbers[0].as_float(), numbers[1].as_float()};
    return build<PyValueRange>(f, values, &value_range_into_py);
  }
}

// The signature line followed by "--" and a blank line is the form from which CPython takes the
// text signature.
std::string function_doc(const FunctionSpec& f, Mode m) {
  std::string doc = f.name;
  doc += two_bounds(f) ? "(lb, ub)" : std::string("(") + single_param(f, m) + ")";
  doc += "\n--\n\n";
  doc += f.doc;
  return doc;
}

// One module's eight functions with their documentation and registrations.
template <Mode M, py::ModuleId Id>
struct ModuleFunctions {
  template <int... I>
  static std::array<std::string, sizeof...(I)> docs(std::integer_sequence<int, I...>) {
    return {function_doc(kFunctions[I], M)...};
  }
  template <int... I>
  static std::array<PyMethodDef, sizeof...(I)> defs(const std::array<std::string, sizeof...(I)>& d,
                                                    std::integer_sequence<int, I...>) {
    // Each def points into doc_texts, which is declared, and so built, before method_defs; the
    // pointers stay valid for as long as the module object lives.
    return {py::method_def<&range_function<M, I>>(kFunctions[I].name, d[I].c_str())...};
  }

  using Seq = std::make_integer_sequence<int, 8>;
  std::array<std::string, 8> doc_texts = docs(Seq{});
  std::array<PyMethodDef, 8> method_defs = defs(doc_texts, Seq{});
  // These are optional so that each one can be constructed in the body, after method_defs is
  // complete.
  std::array<std::optional<py::FunctionRegistrar>, 8> registrars;

  ModuleFunctions() {
    // Registers the eight defs in table order.
    for (int i = 0; i < 8; ++i) registrars[i].emplace(Id, i + 1, method_defs[i]);
  }
};

// These are namespace-scope objects: constructing them during static initialisation performs the
// registration.
ModuleFunctions<Mode::Auto, py::ModuleId::Range> range_functions;
ModuleFunctions<Mode::Value, py::ModuleId::RangeValue> value_functions;
ModuleFunctions<Mode::Size, py::ModuleId::RangeSize> size_functions;

}  // namespace

}  // namespace orv
