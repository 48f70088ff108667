// The degree queries: is_linear, is_quadratic, is_higher_order and is_dynamic_degree: one fold
// of the polynomial degree of every node in the decision variables.
#include <cmath>
#include <limits>
#include <string>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

constexpr double kNoDegree = -std::numeric_limits<double>::infinity();

// The degree of each node; folding a tree also keeps the largest degree met (terms of a sum,
// product, minimum or maximum are measured on their own and add only their own degree) and
// notes when a degree depends on instance data.
struct Degree : walk::Fold<Degree> {
  double max_degree = kNoDegree;
  bool dynamic = false;

  // A NaN never replaces a number, but a NaN maximum gives way to anything.
  double met(double d) {
    if (std::isnan(max_degree) || d > max_degree) max_degree = d;
    return d;
  }

  double operator()(const DecisionVar&) { return met(1.0); }
  double operator()(const Subscript& s) {
    return met(s.variable.kind() == SubscriptedVariable::Kind::Variable ? 1.0 : 0.0);
  }
  // A remainder has the degree of its divisor; a power's exponent is only read as a literal.
  double operator()(const BinaryOp& b) {
    const double base = fold(b.left);
    if (b.kind == BinaryOpKind::Mod) return fold(b.right);
    if (b.right.is_number()) return met(b.right.number().as_double() * base);
    dynamic = true;
    return met(base);
  }
  double operator()(const CommutativeOp& c) {
    if (c.kind == CommutativeOpKind::Mul) {
      double sum = -0.0;
      for (const Expression& t : c.terms) sum += term_degree(t);
      return met(sum);
    }
    double largest = kNoDegree;
    for (const Expression& t : c.terms) {
      const double d = term_degree(t);
      if (std::isnan(largest) || d > largest) largest = d;
    }
    return met(largest);
  }
  // A product over a literal range multiplies the degree by its length; over anything else the
  // degree depends on the data.
  double operator()(const ReductionOp& r) {
    const double operand = fold(r.operand);
    if (r.kind == ReductionOpKind::Sum) return met(operand);
    const BelongTo& set = r.index.belong_to;
    if (set.kind() == BelongTo::Kind::Range && set.range().start.is_number() && set.range().end.is_number()) {
      const double count = set.range().end.number().as_double() - set.range().start.number().as_double();
      return met(operand * count);
    }
    dynamic = true;
    return met(operand);
  }
  // Literals, placeholders, elements, array lengths, and unary nodes (whose operand holds no
  // decision variable).
  template <class R>
  double operator()(const R&) {
    return met(0.0);
  }

 private:
  double term_degree(const Expression& term) {
    Degree t;
    const double d = t.fold(term);
    if (t.dynamic) dynamic = true;
    return d;
  }
};

enum class Query { Linear, Quadratic, HigherOrder, Dynamic };

template <Query Q>
py::Ref degree_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* names[] = {"is_linear", "is_quadratic", "is_higher_order", "is_dynamic_degree"};
  static const py::Param params[] = {py::required("expr")};
  auto a = py::parse(names[static_cast<int>(Q)], params, args, nargs, kwnames);
  const Expression expr = py::convert_arg("expr", [&] { return expression_from_py(a[0]); });
  Degree s;
  s.fold(expr);
  switch (Q) {
    case Query::Linear: return py::boolean(!s.dynamic && s.max_degree == 1.0);
    case Query::Quadratic: return py::boolean(!s.dynamic && s.max_degree == 2.0);
    case Query::HigherOrder: return py::boolean(!s.dynamic && s.max_degree > 2.0);
    case Query::Dynamic: return py::boolean(s.dynamic);
  }
  return py::boolean(false);
}

std::string degree_doc(const char* fn, const char* summary, const char* extra, const char* returns) {
  return std::string(fn) + "(expr)\n--\n\n" + summary + "\n\n" + extra +
         "Args\n-----\n- `expr`: The math expression under test.\n\n" + "Returns\n--------\n`bool`: " + returns + "\n";
}

const std::string linear_doc = degree_doc("is_linear", "Return true if the given expression is linear.", "",
                                          "True if the given expression is linear, otherwise False.");
const std::string quadratic_doc = degree_doc("is_quadratic", "Return true if the given expression is quadratic.", "",
                                             "True if the given expression is quadratic, otherwise False.");
const std::string higher_order_doc =
    degree_doc("is_higher_order", "Return true if the degree of the given expression is higher than 2.", "",
               "True if the degree of the given expression is higher than 2, otherwise False.");
const std::string dynamic_doc = degree_doc(
    "is_dynamic_degree", "Return true if degree of the expression is not determined statically.",
    "For example, `ov.prod(i, x[i])` for a decision variable `x` and an element `i` of a\n"
    "one-dimensional placeholder `N` has as many factors as `N` has entries, so its degree\n"
    "depends on the value given to `N`.\n\n",
    "True if the degree of the expression is not determined statically, otherwise False.");

PyMethodDef linear_def = py::method_def<&degree_query<Query::Linear>>("is_linear", linear_doc.c_str());
PyMethodDef quadratic_def = py::method_def<&degree_query<Query::Quadratic>>("is_quadratic", quadratic_doc.c_str());
PyMethodDef higher_order_def =
    py::method_def<&degree_query<Query::HigherOrder>>("is_higher_order", higher_order_doc.c_str());
PyMethodDef dynamic_def = py::method_def<&degree_query<Query::Dynamic>>("is_dynamic_degree", dynamic_doc.c_str());

py::FunctionRegistrar linear_registrar(py::ModuleId::Main, py::main_function_order(1), linear_def);
py::FunctionRegistrar quadratic_registrar(py::ModuleId::Main, py::main_function_order(2), quadratic_def);
py::FunctionRegistrar higher_order_registrar(py::ModuleId::Main, py::main_function_order(3), higher_order_def);
py::FunctionRegistrar dynamic_registrar(py::ModuleId::Main, py::main_function_order(4), dynamic_def);

}  // namespace

}  // namespace orv
