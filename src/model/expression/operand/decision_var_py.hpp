#pragma once
// The Python surface that BinaryVar, IntegerVar, ContinuousVar, SemiIntegerVar and
// SemiContinuousVar share (each class file adds only its name and docs).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/object.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/decision_var.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"
#include "model/expression/tree.hpp"
#include "print/printer.hpp"

namespace orv {

// A scalar expression, an array placeholder or a subscripted array placeholder; every other
// value is refused with one ModelingError text.
DecisionVarBound extract_decision_var_bound(PyObject* obj);
py::Ref decision_var_bound_into_py(DecisionVarBound b);

// Extractors: a copy of the record of an object of the class; the binding layer's conversion
// or borrow error otherwise.
DecisionVar extract_binary_var(PyObject* obj);
DecisionVar extract_integer_var(PyObject* obj);
DecisionVar extract_continuous_var(PyObject* obj);
DecisionVar extract_semi_integer_var(PyObject* obj);
DecisionVar extract_semi_continuous_var(PyObject* obj);

// __new__ of the class of `kind`: converts the arguments in their declared order and builds.
DecisionVar decision_var_from_args(DecisionVarKind kind, const char* class_name, PyObject* args, PyObject* kwargs);
// x[index]: a Subscript object, or a DummyIndexedVar object when a slice is among the items.
py::Ref decision_var_getitem(const DecisionVar& var, PyObject* index);

py::Ref decision_var_name(const DecisionVar& d);
py::Ref decision_var_description(const DecisionVar& d);
py::Ref decision_var_ndim(const DecisionVar& d);
py::Ref decision_var_shape(const DecisionVar& d);
py::Ref decision_var_lower_bound(const DecisionVar& d);
py::Ref decision_var_upper_bound(const DecisionVar& d);

// Registers every member of one decision-variable class: the shared arithmetic, text and
// truth blocks (without % and with a / of its own), the constructor, the getters and [].
template <py::Class<DecisionVar>& Cls, DecisionVarKind Kind>
struct DecisionVarClassBlocks {
  static constexpr bool kHasBounds = Kind != DecisionVarKind::Binary;

  static py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return py::new_instance<DecisionVar>(type, decision_var_from_args(Kind, Cls.name, args, kwargs));
  }

  static py::Ref getitem(PyObject* self, PyObject* index) {
    auto recv = py::borrow<DecisionVar>(self);
    return decision_var_getitem(*recv, index);
  }

  // The other operand is converted first; the receiver only inside the forward rule.
  static py::Ref true_divide(PyObject* l, PyObject* r) {
    if (auto recv = py::try_borrow(l, Cls)) {
      Expression right = expression_from_py(r);
      return expression_into_py(decision_var_truediv(**recv, std::move(right)));
    }
    if (auto recv = py::try_borrow(r, Cls)) {
      Expression left = expression_from_py(l);
      decision_var_rtruediv(**recv, std::move(left));
    }
    return py::not_implemented();
  }

  static py::MemberBlock own_block() {
    py::MemberBlock b;
    b.getsets = {getter_def<DecisionVar, &decision_var_name>("name"),
                 getter_def<DecisionVar, &decision_var_description>("description"),
                 getter_def<DecisionVar, &decision_var_ndim>("ndim"),
                 getter_def<DecisionVar, &decision_var_shape>("shape")};
    if (kHasBounds) {
      b.getsets.push_back(getter_def<DecisionVar, &decision_var_lower_bound>("lower_bound"));
      b.getsets.push_back(getter_def<DecisionVar, &decision_var_upper_bound>("upper_bound"));
    }
    b.slots = {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
               {Py_mp_subscript, reinterpret_cast<void*>(&py::binary_slot<&getitem>)},
               {Py_nb_true_divide, reinterpret_cast<void*>(&py::binary_slot<&true_divide>)}};
    return b;
  }

  DecisionVarClassBlocks() : own(own_block()), r(Cls, own) {}

  ArithmeticClassBlocks<DecisionVar, Cls, &decision_var_receiver, &print_decision_var, &DecisionVar::latex> shared{
      /*with_remainder=*/false, /*with_division=*/false};
  py::MemberBlock own;
  py::BlockRegistrar r;
};

}  // namespace orv
