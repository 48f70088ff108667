#pragma once
// The Python operator protocol shared by every expression class: one slot body per
// operator serves the forward form (the left operand is of the class) and the reflected
// form (only the right one is); conversion failures are raised, never NotImplemented.
//
// A class instantiates ExpressionProtocol with its record type, its class object, its
// receiver conversion and its printer, and registers the blocks it needs.
#include <string>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/object.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/conversion_py.hpp"
#include "print/printer.hpp"

namespace orv {

using BuilderFn = Expression (*)(Expression, Expression);

inline ComparisonOpKind comparison_kind_of(int op) {
  switch (op) {
    case Py_LT: return ComparisonOpKind::LessThan;
    case Py_LE: return ComparisonOpKind::LessThanEqual;
    case Py_EQ: return ComparisonOpKind::Equal;
    case Py_NE: return ComparisonOpKind::NotEqual;
    case Py_GT: return ComparisonOpKind::GreaterThan;
    case Py_GE: return ComparisonOpKind::GreaterThanEqual;
    default: raise(ErrorKind::SystemError, "invalid compareop");
  }
}

// "$$\displaystyle <latex>$$", the wrapping of every _repr_latex_ but NumberLit's.
inline std::string display_math(const std::string& latex) { return "$$\\displaystyle " + latex + "$$"; }

inline constexpr const char* kSetLatexDoc =
    "set_latex($self, latex=None)\n--\n\n"
    "Set the LaTeX representation of the object.\n"
    "If the LaTeX representation is not set, the default representation is set.\n\n"
    "Args\n-----\n`latex` (`str`, optional): LaTeX representation of the object. Defaults to None.";
inline constexpr const char* kReprLatexDoc = "_repr_latex_($self)\n--\n\n";

// The refused truth value of every expression class.
template <class R, py::Class<R>& Cls>
struct TruthProtocol {
  static int truth(PyObject* self) {
    auto recv = py::borrow<R>(self);
    type_error(std::string("Converting ") + Cls.name +
               " to boolean is unsupported to avoid ambiguity and unexpected behavior.");
  }
  static py::MemberBlock block() {
    py::MemberBlock b;
    b.slots = {{Py_nb_bool, reinterpret_cast<void*>(&py::inquiry_slot<&truth>)}};
    return b;
  }
};

// set_latex, _repr_latex_, __str__ and __repr__ of every expression class but NumberLit.
template <class R, py::Class<R>& Cls, std::string (*Print)(const R&, PrintMode), OptString R::*Latex>
struct TextProtocol {
  static py::Ref set_latex(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const py::Param params[] = {py::optional("latex")};
    static const std::string name = std::string(Cls.name) + ".set_latex";
    auto a = py::parse(name.c_str(), params, args, nargs, kwnames);
    // Borrowed before the conversion, which runs no user code: a receiver in use elsewhere
    // reports the borrow error whatever the argument.
    auto recv = py::borrow_mut<R>(self);
    OptString latex = py::convert_arg("latex", [&] { return py::to_opt_string(a[0]); });
    (*recv).*Latex = std::move(latex);
    return py::none();
  }

  static py::Ref repr_latex(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    static const std::string name = std::string(Cls.name) + "._repr_latex_";
    py::parse_none(name.c_str(), nargs, kwnames);
    auto recv = py::borrow<R>(self);
    const OptString& own = (*recv).*Latex;
    return py::from_string(display_math(own ? *own : Print(*recv, PrintMode::Latex)));
  }

  static py::Ref str(PyObject* self) {
    auto recv = py::borrow<R>(self);
    return py::from_string(Print(*recv, PrintMode::Str));
  }
  static py::Ref repr(PyObject* self) {
    auto recv = py::borrow<R>(self);
    return py::from_string(Print(*recv, PrintMode::Repr));
  }

  static py::MemberBlock block() {
    py::MemberBlock b;
    b.methods = {py::method_def<&set_latex>("set_latex", kSetLatexDoc),
                 py::method_def<&repr_latex>("_repr_latex_", kReprLatexDoc)};
    b.slots = {{Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&str>)},
               {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&repr>)}};
    return b;
  }
};

// Negation, + - * / % **, and the comparisons that build comparison nodes.
template <class R, py::Class<R>& Cls, Expression (*ToExpr)(const R&)>
struct ExpressionProtocol {
  // Forward when `l` is of the class, reflected when only `r` is; `l` is converted first.
  template <BuilderFn B>
  static py::Ref arith(PyObject* l, PyObject* r) {
    if (auto recv = py::try_borrow(l, Cls)) {
      Expression lhs = ToExpr(**recv);
      Expression rhs = expression_from_py(r);
      return expression_into_py(B(std::move(lhs), std::move(rhs)));
    }
    if (auto recv = py::try_borrow(r, Cls)) {
      Expression lhs = expression_from_py(l);
      Expression rhs = ToExpr(**recv);
      return expression_into_py(B(std::move(lhs), std::move(rhs)));
    }
    return py::not_implemented();
  }

  // a ** b and pow(a, b, m); the modulus is converted before the power is built.
  static py::Ref power(PyObject* a, PyObject* b, PyObject* m) {
    if (auto recv = py::try_borrow(a, Cls)) {
      Expression base = ToExpr(**recv);
      Expression exponent = expression_from_py(b);
      return finish_power(std::move(base), std::move(exponent), m);
    }
    if (auto recv = py::try_borrow(b, Cls)) {
      Expression base = expression_from_py(a);
      Expression exponent = ToExpr(**recv);
      return finish_power(std::move(base), std::move(exponent), m);
    }
    return py::not_implemented();
  }
  static py::Ref finish_power(Expression base, Expression exponent, PyObject* m) {
    std::optional<Expression> modulus;
    if (m != Py_None) modulus = expression_from_py(m);
    Expression p = expression_pow(std::move(base), std::move(exponent));
    if (modulus) p = expression_mod(std::move(p), std::move(*modulus));
    return expression_into_py(std::move(p));
  }

  // The receiver is always the left side of the comparison node.
  static py::Ref compare(PyObject* self, PyObject* other, int op) {
    auto* obj = py::as_object<R>(self);
    if (obj->borrow < 0) return py::not_implemented();
    py::SharedBorrow<R> recv(obj);
    Expression lhs = ToExpr(*recv);
    Expression rhs = expression_from_py(other);
    return comparison_op_into_py(comparison_node_new(comparison_kind_of(op), std::move(lhs), std::move(rhs)));
  }

  static py::Ref negative(PyObject* self) {
    auto recv = py::borrow<R>(self);
    return expression_into_py(expression_neg(ToExpr(*recv)));
  }

  // A class with its own / or without % leaves them out.
  static py::MemberBlock block(bool with_remainder = true, bool with_division = true) {
    py::MemberBlock b;
    b.slots = {
        {Py_nb_negative, reinterpret_cast<void*>(&py::unary_slot<&negative>)},
        {Py_nb_add, reinterpret_cast<void*>(&py::binary_slot<&arith<&expression_add>>)},
        {Py_nb_subtract, reinterpret_cast<void*>(&py::binary_slot<&arith<&expression_sub>>)},
        {Py_nb_multiply, reinterpret_cast<void*>(&py::binary_slot<&arith<&expression_mul>>)},
        {Py_nb_power, reinterpret_cast<void*>(&py::ternary_slot<&power>)},
        {Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<&compare>)},
    };
    if (with_division)
      b.slots.push_back({Py_nb_true_divide, reinterpret_cast<void*>(&py::binary_slot<&arith<&expression_div>>)});
    if (with_remainder)
      b.slots.push_back({Py_nb_remainder, reinterpret_cast<void*>(&py::binary_slot<&arith<&expression_mod>>)});
    return b;
  }
};

// The connectives & | ^ of the comparison and logical classes.
template <class R, py::Class<R>& Cls, ConditionalExpr (*ToCond)(const R&)>
struct ConditionProtocol {
  template <LogicalOpKind K>
  static py::Ref connective(PyObject* l, PyObject* r) {
    if (auto recv = py::try_borrow(l, Cls)) {
      ConditionalExpr lhs = ToCond(**recv);
      ConditionalExpr rhs = condition_from_py(r);
      return logical_op_into_py(LogicalOp{K, {std::move(lhs), std::move(rhs)}, std::nullopt});
    }
    if (auto recv = py::try_borrow(r, Cls)) {
      ConditionalExpr lhs = condition_from_py(l);
      ConditionalExpr rhs = ToCond(**recv);
      return logical_op_into_py(LogicalOp{K, {std::move(lhs), std::move(rhs)}, std::nullopt});
    }
    return py::not_implemented();
  }

  static py::MemberBlock block() {
    py::MemberBlock b;
    b.slots = {{Py_nb_and, reinterpret_cast<void*>(&py::binary_slot<&connective<LogicalOpKind::And>>)},
               {Py_nb_or, reinterpret_cast<void*>(&py::binary_slot<&connective<LogicalOpKind::Or>>)},
               {Py_nb_xor, reinterpret_cast<void*>(&py::binary_slot<&connective<LogicalOpKind::Xor>>)}};
    return b;
  }
};

// A getter entry from a function of the receiver's record.
template <class R, py::Ref (*F)(const R&)>
py::Ref record_getter(PyObject* self) {
  auto recv = py::borrow<R>(self);
  return F(*recv);
}
template <class R, py::Ref (*F)(const R&)>
py::GetSet getter_def(const char* name) {
  return py::GetSet{name, &py::getter_slot<&record_getter<R, F>>, nullptr};
}

}  // namespace orv

namespace orv {

// Registers the shared blocks of an arithmetic expression class.
template <class R, py::Class<R>& Cls, Expression (*ToExpr)(const R&), std::string (*Print)(const R&, PrintMode),
          OptString R::*Latex>
struct ArithmeticClassBlocks {
  explicit ArithmeticClassBlocks(bool with_remainder = true, bool with_division = true)
      : arithmetic(ExpressionProtocol<R, Cls, ToExpr>::block(with_remainder, with_division)),
        text(TextProtocol<R, Cls, Print, Latex>::block()),
        truth(TruthProtocol<R, Cls>::block()),
        r1(Cls, arithmetic),
        r2(Cls, text),
        r3(Cls, truth) {}
  py::MemberBlock arithmetic;
  py::MemberBlock text;
  py::MemberBlock truth;
  py::BlockRegistrar r1, r2, r3;
};

// Registers the shared blocks of a comparison or logical class.
template <class R, py::Class<R>& Cls, ConditionalExpr (*ToCond)(const R&), std::string (*Print)(const R&, PrintMode),
          OptString R::*Latex>
struct ConditionClassBlocks {
  ConditionClassBlocks()
      : connectives(ConditionProtocol<R, Cls, ToCond>::block()),
        text(TextProtocol<R, Cls, Print, Latex>::block()),
        truth(TruthProtocol<R, Cls>::block()),
        r1(Cls, connectives),
        r2(Cls, text),
        r3(Cls, truth) {}
  py::MemberBlock connectives;
  py::MemberBlock text;
  py::MemberBlock truth;
  py::BlockRegistrar r1, r2, r3;
};

}  // namespace orv
