#include "protobuf/serialize.hpp"

#include <google/protobuf/stubs/logging.h>

#include <bit>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/conversion.hpp"
#include "model/expression/operator/commutative_op/term_list_flatten.hpp"
#include "orvalis/header.pb.h"
#include "protobuf/uuid.hpp"
#include "util/stack_guard.hpp"

namespace orv {

// ---------------------------------------------------------------------------------------------
// The node table.

std::uint64_t ExprNodeTable::add(pb::ExprNode&& node) {
  // Messages of this schema without maps encode canonically, so equal bytes mean equal fields.
  key_.clear();
  node.SerializeToString(&key_);
  auto [it, inserted] = index_.try_emplace(key_, static_cast<std::uint64_t>(entries_->size()));
  if (inserted) entries_->Add(std::move(node));
  last_id_ = it->second;
  return last_id_;
}

// ---------------------------------------------------------------------------------------------
// Node writers.

namespace {

std::uint32_t unary_code(UnaryOpKind k) {
  switch (k) {
    case UnaryOpKind::Abs: return pb::UnaryOp::KIND_ABS;
    case UnaryOpKind::Ceil: return pb::UnaryOp::KIND_CEIL;
    case UnaryOpKind::Floor: return pb::UnaryOp::KIND_FLOOR;
    case UnaryOpKind::Ln: return pb::UnaryOp::KIND_LN;
    case UnaryOpKind::Log10: return pb::UnaryOp::KIND_LOG10;
    case UnaryOpKind::Log2: return pb::UnaryOp::KIND_LOG2;
  }
  return pb::UnaryOp::KIND_UNSPECIFIED;
}

bool has_custom_latex_term(const CommutativeOp& op) {
  for (const Expression& t : op.terms)
    if (expression_custom_latex(t)) return true;
  return false;
}

[[noreturn]] void unwritable_set(const Element& e) {
  py::raise(py::Exc::ProtobufSerializationError,
            "failed to encode the element `" + e.name +
                "` because it belongs to a subscript of neither a placeholder nor an element");
}

std::uint64_t write_terms(ExprNodeTable& table, pb::CommutativeOp::Kind kind, const TermList& terms) {
  pb::ExprNode node;
  pb::CommutativeOp* m = node.mutable_commutative_op();
  m->mutable_term_ids()->Reserve(static_cast<int>(terms.size()));
  for (const Expression& t : terms) m->add_term_ids(serialize_expression_nodes(table, t));
  m->set_kind(kind);
  return table.add(std::move(node));
}

std::uint64_t write_uncached(ExprNodeTable& table, const Expression& e) {
  pb::ExprNode node;
  switch (e.kind()) {
    case ExprKind::NumberLit: return serialize_number_lit(table, e.number());
    case ExprKind::Placeholder: return serialize_placeholder(table, e.placeholder());
    case ExprKind::Element: return serialize_element(table, e.element());
    case ExprKind::DecisionVar: return serialize_decision_var(table, e.decision_var());
    case ExprKind::Subscript: return serialize_subscript(table, e.subscript());
    case ExprKind::ArrayLength: return serialize_array_length(table, e.array_length());
    case ExprKind::UnaryOp: {
      const UnaryOp& u = e.unary();
      std::uint64_t operand = serialize_expression_nodes(table, u.operand);
      pb::UnaryOp* m = node.mutable_unary_op();
      m->set_kind(static_cast<pb::UnaryOp::Kind>(unary_code(u.kind)));
      m->set_operand_id(operand);
      return table.add(std::move(node));
    }
    case ExprKind::BinaryOp: {
      const BinaryOp& b = e.binary();
      std::uint64_t left = serialize_expression_nodes(table, b.left);
      std::uint64_t right = serialize_expression_nodes(table, b.right);
      pb::BinaryOp* m = node.mutable_binary_op();
      m->set_kind(static_cast<pb::BinaryOp::Kind>(static_cast<int>(b.kind) + 1));
      m->set_left_id(left);
      m->set_right_id(right);
      return table.add(std::move(node));
    }
    case ExprKind::CommutativeOp: return serialize_commutative_op(table, e.commutative());
    case ExprKind::ReductionOp: {
      const ReductionOp& r = e.reduction();
      std::uint64_t element = serialize_element(table, r.index);
      std::optional<std::uint64_t> condition;
      if (r.condition) condition = serialize_condition(table, *r.condition);
      std::uint64_t operand = serialize_expression_nodes(table, r.operand);
      pb::ReductionOp* m = node.mutable_reduction_op();
      m->set_kind(static_cast<pb::ReductionOp::Kind>(static_cast<int>(r.kind) + 1));
      pb::Index* index = m->mutable_index();
      index->set_element_id(element);
      if (condition) index->set_condition_id(*condition);
      m->set_operand_id(operand);
      return table.add(std::move(node));
    }
  }
  py::raise(py::Exc::SystemError, "unknown expression kind");
}

}  // namespace

std::uint64_t serialize_expression_nodes(ExprNodeTable& table, const Expression& e) {
  check_stack();
  auto& written = table.written();
  if (auto it = written.find(&e.node()); it != written.end()) return table.found(it->second.id);
  std::uint64_t id = write_uncached(table, e);
  written.emplace(&e.node(), ExprNodeTable::Written{e, id});
  return table.found(id);
}

std::uint64_t serialize_condition(ExprNodeTable& table, const ConditionalExpr& c) {
  check_stack();
  pb::ExprNode node;
  if (c.is_comparison()) {
    const ComparisonOp& cmp = c.comparison();
    std::uint64_t left = serialize_expression_nodes(table, cmp.left);
    std::uint64_t right = serialize_expression_nodes(table, cmp.right);
    pb::BinaryOp* m = node.mutable_binary_op();
    m->set_kind(static_cast<pb::BinaryOp::Kind>(static_cast<int>(cmp.kind) + 3));
    m->set_left_id(left);
    m->set_right_id(right);
    return table.add(std::move(node));
  }
  const LogicalOp& l = c.logical();
  pb::CommutativeOp* m = node.mutable_commutative_op();
  m->mutable_term_ids()->Reserve(static_cast<int>(l.terms.size()));
  for (const ConditionalExpr& t : l.terms) m->add_term_ids(serialize_condition(table, t));
  m->set_kind(static_cast<pb::CommutativeOp::Kind>(static_cast<int>(l.kind) + 5));
  return table.add(std::move(node));
}

std::uint64_t serialize_number_lit(ExprNodeTable& table, NumericValue v) {
  pb::ExprNode node;
  pb::NumberLit* m = node.mutable_number_lit();
  if (v.is_integer()) {
    m->set_type(pb::NumberLit::TYPE_INTEGER);
    m->set_value(static_cast<std::uint64_t>(v.i));
  } else {
    m->set_type(pb::NumberLit::TYPE_FLOAT);
    m->set_value(std::bit_cast<std::uint64_t>(v.f));
  }
  return table.add(std::move(node));
}

std::uint64_t serialize_placeholder(ExprNodeTable& table, const Placeholder& p) {
  pb::ExprNode node;
  pb::Placeholder* m = node.mutable_placeholder();
  m->set_name(p.name);
  m->set_ndim(p.ndim);
  return table.add(std::move(node));
}

std::uint64_t serialize_element(ExprNodeTable& table, const Element& e) {
  check_stack();
  pb::ExprNode node;
  pb::Element* m = node.mutable_element();
  const BelongTo& set = e.belong_to;
  switch (set.kind()) {
    case BelongTo::Kind::Range: {
      std::uint64_t start = serialize_expression_nodes(table, set.range().start);
      std::uint64_t end = serialize_expression_nodes(table, set.range().end);
      pb::Range* r = m->mutable_range();
      r->set_start_id(start);
      r->set_end_id(end);
      break;
    }
    case BelongTo::Kind::Placeholder: {
      std::uint64_t id = serialize_placeholder(table, set.placeholder());
      m->mutable_bound()->set_type(pb::Bound::TYPE_ELEMENT_PLACEHOLDER);
      m->mutable_bound()->set_bound_id(id);
      break;
    }
    case BelongTo::Kind::Element: {
      std::uint64_t id = serialize_element(table, set.element());
      m->mutable_bound()->set_type(pb::Bound::TYPE_ELEMENT_ELEMENT);
      m->mutable_bound()->set_bound_id(id);
      break;
    }
    case BelongTo::Kind::Subscript: {
      const Subscript& s = set.subscript();
      pb::Bound::Type type = pb::Bound::TYPE_UNSPECIFIED;
      if (s.variable.kind() == SubscriptedVariable::Kind::Placeholder) {
        type = pb::Bound::TYPE_ELEMENT_SUBSCRIPTED_PLACEHOLDER;
      } else if (s.variable.kind() == SubscriptedVariable::Kind::Element) {
        type = pb::Bound::TYPE_ELEMENT_SUBSCRIPTED_ELEMENT;
      } else {
        unwritable_set(e);
      }
      std::uint64_t id = serialize_subscript(table, s);
      m->mutable_bound()->set_type(type);
      m->mutable_bound()->set_bound_id(id);
      break;
    }
  }
  m->set_name(e.name);
  m->set_ndim(e.ndim);
  return table.add(std::move(node));
}

namespace {

void write_decision_var_bound(ExprNodeTable& table, const DecisionVarBound& b, pb::Bound* out) {
  switch (b.kind()) {
    case DecisionVarBound::Kind::Expression:
      out->set_bound_id(serialize_expression_nodes(table, b.expression()));
      out->set_type(pb::Bound::TYPE_DECISION_VAR_EXPRESSION);
      return;
    case DecisionVarBound::Kind::Placeholder:
      out->set_bound_id(serialize_placeholder(table, b.placeholder()));
      out->set_type(pb::Bound::TYPE_DECISION_VAR_PLACEHOLDER);
      return;
    case DecisionVarBound::Kind::Subscript:
      out->set_bound_id(serialize_subscript(table, b.subscript()));
      out->set_type(pb::Bound::TYPE_DECISION_VAR_SUBSCRIPTED_PLACEHOLDER);
      return;
  }
}

}  // namespace

std::uint64_t serialize_decision_var(ExprNodeTable& table, const DecisionVar& d) {
  check_stack();
  pb::ExprNode node;
  pb::DecisionVar* m = node.mutable_decision_var();
  m->mutable_shape_ids()->Reserve(static_cast<int>(d.shape.size()));
  for (const Expression& axis : d.shape) m->add_shape_ids(serialize_expression_nodes(table, axis));
  if (d.kind != DecisionVarKind::Binary) {
    write_decision_var_bound(table, d.lower_bound, m->mutable_lower_bound());
    write_decision_var_bound(table, d.upper_bound, m->mutable_upper_bound());
  }
  m->set_type(static_cast<pb::DecisionVar::Type>(static_cast<int>(d.kind) + 1));
  m->set_name(d.name);
  return table.add(std::move(node));
}

std::uint64_t serialize_subscript(ExprNodeTable& table, const Subscript& s) {
  check_stack();
  pb::ExprNode node;
  pb::Subscript* m = node.mutable_subscript();
  std::uint64_t variable = 0;
  pb::Subscript::Type type = pb::Subscript::TYPE_SUBSCRIPT;
  switch (s.variable.kind()) {
    case SubscriptedVariable::Kind::Placeholder:
      variable = serialize_placeholder(table, s.variable.placeholder());
      type = pb::Subscript::TYPE_PLACEHOLDER;
      break;
    case SubscriptedVariable::Kind::Element:
      variable = serialize_element(table, s.variable.element());
      type = pb::Subscript::TYPE_ELEMENT;
      break;
    case SubscriptedVariable::Kind::Variable:
      variable = serialize_decision_var(table, s.variable.decision_var());
      type = pb::Subscript::TYPE_DECISION_VAR;
      break;
    case SubscriptedVariable::Kind::Subscript:
      variable = serialize_subscript(table, s.variable.subscript());
      type = pb::Subscript::TYPE_SUBSCRIPT;
      break;
  }
  m->mutable_subscript_ids()->Reserve(static_cast<int>(s.subscripts.size()));
  for (const Expression& x : s.subscripts) m->add_subscript_ids(serialize_expression_nodes(table, x));
  m->set_ndim(s.ndim);
  m->set_type(type);
  m->set_variable_id(variable);
  return table.add(std::move(node));
}

std::uint64_t serialize_array_length(ExprNodeTable& table, const ArrayLength& a) {
  check_stack();
  pb::ExprNode node;
  pb::ArrayLength* m = node.mutable_array_length();
  std::uint64_t array = 0;
  pb::ArrayLength::Type type = pb::ArrayLength::TYPE_SUBSCRIPT;
  switch (a.array.kind()) {
    case ArrayOperand::Kind::Placeholder:
      array = serialize_placeholder(table, a.array.placeholder());
      type = pb::ArrayLength::TYPE_PLACEHOLDER;
      break;
    case ArrayOperand::Kind::Element:
      array = serialize_element(table, a.array.element());
      type = pb::ArrayLength::TYPE_ELEMENT;
      break;
    case ArrayOperand::Kind::Subscript: {
      const Subscript& s = a.array.subscript();
      array = serialize_subscript(table, s);
      if (s.variable.kind() == SubscriptedVariable::Kind::Placeholder) {
        type = pb::ArrayLength::TYPE_SUBSCRIPTED_PLACEHOLDER;
      } else if (s.variable.kind() == SubscriptedVariable::Kind::Element) {
        type = pb::ArrayLength::TYPE_SUBSCRIPTED_ELEMENT;
      }
      break;
    }
  }
  m->set_type(type);
  m->set_array_id(array);
  m->set_axis(a.axis);
  return table.add(std::move(node));
}

std::uint64_t serialize_commutative_op(ExprNodeTable& table, const CommutativeOp& op) {
  check_stack();
  switch (op.kind) {
    case CommutativeOpKind::Add:
    case CommutativeOpKind::Mul: {
      pb::CommutativeOp::Kind kind =
          op.kind == CommutativeOpKind::Add ? pb::CommutativeOp::KIND_ADD : pb::CommutativeOp::KIND_MUL;
      // The bytes hold no LaTeX, so a nested sum or product kept apart only for its text is
      // merged into its parent.
      if (!has_custom_latex_term(op)) return write_terms(table, kind, op.terms);
      CommutativeOp flat = op.kind == CommutativeOpKind::Add ? add_op_flatten(op) : mul_op_flatten(op);
      if (flat.terms.size() == 1) return serialize_expression_nodes(table, flat.terms[0]);
      return write_terms(table, kind, flat.terms);
    }
    case CommutativeOpKind::Min: return write_terms(table, pb::CommutativeOp::KIND_MIN, op.terms);
    case CommutativeOpKind::Max: return write_terms(table, pb::CommutativeOp::KIND_MAX, op.terms);
  }
  py::raise(py::Exc::SystemError, "unknown commutative operator");
}

pb::Expr serialize_expr_message(const Expression& e) {
  pb::Expr out;
  ExprNodeTable table(out.mutable_expr_nodes());
  std::uint64_t root = serialize_expression_nodes(table, e);
  out.set_id(new_uuid_v4());
  out.set_root_id(root);
  return out;
}

pb::Expr serialize_condition_message(const ConditionalExpr& c) {
  pb::Expr out;
  ExprNodeTable table(out.mutable_expr_nodes());
  std::uint64_t root = serialize_condition(table, c);
  out.set_id(new_uuid_v4());
  out.set_root_id(root);
  return out;
}

// ---------------------------------------------------------------------------------------------
// to_protobuf

namespace {

constexpr const char* kCapacityText = "failed to encode the Problem because the buffer did not have sufficient capacity.";

// "Class: message" of the error being handled, followed by its causes.
std::string current_error_chain() {
  try {
    throw;
  } catch (const py::Error& e) {
    PyObject* type = py::exception_type(e.kind());
    std::string name = "Exception";
    if (type == nullptr) {
      PyErr_Clear();
    } else {
      name = reinterpret_cast<PyTypeObject*>(type)->tp_name;
      if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    }
    return name + ": " + e.message().value_or("");
  } catch (const py::PythonError& e) {
    std::string out = py::describe_exception(e.value());
    py::Ref cause = py::Ref::steal(PyException_GetCause(e.value()));
    for (int n = 0; cause && n < 64; ++n) {
      out += ", caused by " + py::describe_exception(cause.get());
      cause = py::Ref::steal(PyException_GetCause(cause.get()));
    }
    return out;
  }
}

std::string field_failure(const char* kind, const std::string& cause) {
  return std::string("TypeError: failed to extract field SerializableObject::") + kind + ".0, caused by " + cause;
}

// The object to write, converted as the first of the kinds that accepts it.
struct SerializableObject {
  enum class Kind { Expression, ConditionalExpr };
  Kind kind;
  std::optional<Expression> expression;
  std::optional<ConditionalExpr> condition;
};

SerializableObject serializable_object_from_py(PyObject* obj) {
  const char* names[] = {"Problem", "Constraint", "CustomPenaltyTerm"};
  std::string class_failures[3];
  for (int i = 0; i < 3; ++i)
    class_failures[i] = "TypeError: '" + py::type_name(obj) + "' object cannot be converted to '" + names[i] + "'";
  std::string expression_failure;
  try {
    return SerializableObject{SerializableObject::Kind::Expression, expression_from_py(obj), std::nullopt};
  } catch (const py::Error&) {
    expression_failure = current_error_chain();
  } catch (const py::PythonError&) {
    expression_failure = current_error_chain();
  }
  std::string condition_failure;
  try {
    return SerializableObject{SerializableObject::Kind::ConditionalExpr, std::nullopt, condition_from_py(obj)};
  } catch (const py::Error&) {
    condition_failure = current_error_chain();
  } catch (const py::PythonError&) {
    condition_failure = current_error_chain();
  }
  std::string text =
      "argument 'obj': failed to extract enum SerializableObject ('Problem | Constraint | CustomPenaltyTerm | "
      "Expression | ConditionalExpr')";
  for (int i = 0; i < 3; ++i)
    text += std::string("\n- variant ") + names[i] + " (" + names[i] + "): " + field_failure(names[i], class_failures[i]);
  text += "\n- variant Expression (Expression): " + field_failure("Expression", expression_failure);
  text += "\n- variant ConditionalExpr (ConditionalExpr): " + field_failure("ConditionalExpr", condition_failure);
  py::type_error(std::move(text));
}

// The Header with `id`, version 1 and the body, as a new bytes object.
py::Ref encode_header(pb::Header& header) {
  google::protobuf::LogSilencer quiet;
  std::size_t size = header.ByteSizeLong();
  // libprotobuf cannot write messages beyond 2 GiB.
  if (size > static_cast<std::size_t>(INT_MAX)) py::raise(py::Exc::ProtobufSerializationError, kCapacityText);
  py::Ref out = py::Ref::check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  header.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(out.get())));
  return out;
}

py::Ref to_protobuf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("obj")};
  auto a = py::parse("to_protobuf", params, args, nargs, kwnames);
  SerializableObject object = serializable_object_from_py(a[0]);
  pb::Header header;
  header.set_id(new_uuid_v4());
  header.set_version(1);
  switch (object.kind) {
    case SerializableObject::Kind::Expression:
      *header.mutable_expr() = serialize_expr_message(*object.expression);
      break;
    case SerializableObject::Kind::ConditionalExpr:
      *header.mutable_expr() = serialize_condition_message(*object.condition);
      break;
  }
  return encode_header(header);
}

PyMethodDef to_protobuf_def = py::method_def<&to_protobuf>("to_protobuf", "to_protobuf(obj)\n--\n\n");
py::FunctionRegistrar to_protobuf_registrar(py::ModuleId::Main, py::main_function_order(18), to_protobuf_def);

}  // namespace

}  // namespace orv
