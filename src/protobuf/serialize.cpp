#include "protobuf/serialize.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operator/commutative_op/term_list_flatten.hpp"
#include "model/expression/walk/walk.hpp"
#include "model/model_py.hpp"
#include "protobuf/uuid.hpp"

namespace orv {

// ---------------------------------------------------------------------------------------------
// The node table.

std::uint64_t ExprNodeTable::add(NodeField kind, std::string_view fields) {
  // The ExprNode message: its one member, as the key of the lookup.
  scratch_.clear();
  scratch_.bytes_field(static_cast<std::uint32_t>(kind), fields);
  const std::string& node = scratch_.bytes();
  if ((count_ + 1) * 2 > nodes_.size()) grow_nodes();
  const std::uint64_t hash = std::hash<std::string_view>{}(node);
  const std::size_t mask = nodes_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    NodeSlot& slot = nodes_[i];
    if (slot.id == kEmpty) {
      list_.key(list_field_, 2);
      list_.varint(node.size());
      slot = NodeSlot{hash, list_.size(), node.size(), count_};
      list_.bytes().append(node);
      return last_id_ = count_++;
    }
    if (slot.hash == hash && slot.length == node.size() &&
        std::string_view(list_.bytes()).substr(slot.offset, slot.length) == node)
      return last_id_ = slot.id;
  }
}

void ExprNodeTable::grow_nodes() {
  std::vector<NodeSlot> old = std::move(nodes_);
  nodes_.assign(old.empty() ? 64 : old.size() * 2, NodeSlot{});
  const std::size_t mask = nodes_.size() - 1;
  for (const NodeSlot& s : old) {
    if (s.id == kEmpty) continue;
    std::size_t i = static_cast<std::size_t>(s.hash) & mask;
    while (nodes_[i].id != kEmpty) i = (i + 1) & mask;
    nodes_[i] = s;
  }
}

namespace {
std::size_t pointer_hash(const void* p) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 33;
  return static_cast<std::size_t>(v);
}
}  // namespace

bool ExprNodeTable::written(const void* node, std::uint64_t& id) const {
  if (written_.empty()) return false;
  const std::size_t mask = written_.size() - 1;
  for (std::size_t i = pointer_hash(node) & mask;; i = (i + 1) & mask) {
    if (written_[i].node == nullptr) return false;
    if (written_[i].node == node) {
      id = written_[i].id;
      return true;
    }
  }
}

void ExprNodeTable::insert_written(const void* node, std::uint64_t id) {
  if ((kept_.size() + kept_conditions_.size() + 1) * 2 > written_.size()) grow_written();
  const std::size_t mask = written_.size() - 1;
  std::size_t i = pointer_hash(node) & mask;
  while (written_[i].node != nullptr) i = (i + 1) & mask;
  written_[i] = WrittenSlot{node, id};
}

void ExprNodeTable::remember(const Expression& e, std::uint64_t id) {
  insert_written(&e.node(), id);
  kept_.push_back(e);
}

void ExprNodeTable::remember(const ConditionalExpr& c, std::uint64_t id) {
  insert_written(&c.node(), id);
  kept_conditions_.push_back(c);
}

void ExprNodeTable::grow_written() {
  std::vector<WrittenSlot> old = std::move(written_);
  written_.assign(old.empty() ? 64 : old.size() * 2, WrittenSlot{});
  const std::size_t mask = written_.size() - 1;
  for (const WrittenSlot& s : old) {
    if (s.node == nullptr) continue;
    std::size_t i = pointer_hash(s.node) & mask;
    while (written_[i].node != nullptr) i = (i + 1) & mask;
    written_[i] = s;
  }
}

// ---------------------------------------------------------------------------------------------
// Node writers. Each writes its parts first (their ids are in its message), then itself.

namespace {

// Codes of the model schema.
enum : std::uint64_t {
  kNumberFloat = 1,
  kNumberInteger = 2,
  kSetPlaceholder = 1,
  kSetElement = 2,
  kArrayOfOtherSubscript = 0,
  kArrayPlaceholder = 1,
  kArrayElement = 2,
  kArraySubscriptedPlaceholder = 3,
  kArraySubscriptedElement = 4,
  kCommutativeAdd = 1,
  kCommutativeMul = 2,
  kCommutativeMin = 3,
  kCommutativeMax = 4,
};

// Bound.type of a decision-variable bound, by its kind: expression 1, placeholder 2, subscript 3.
constexpr std::uint64_t kBoundTypes[] = {1, 2, 3};
// Subscript.type, by what is subscripted: placeholder 1, element 2, decision variable 3, nested
// subscript 0.
constexpr std::uint64_t kSubscriptTypes[] = {1, 2, 3, 0};

std::uint64_t unary_code(UnaryOpKind k) {
  switch (k) {
    case UnaryOpKind::Abs: return 1;
    case UnaryOpKind::Ceil: return 2;
    case UnaryOpKind::Floor: return 3;
    case UnaryOpKind::Log2: return 4;
    case UnaryOpKind::Log10: return 5;
    case UnaryOpKind::Ln: return 6;
  }
  return 0;
}

// The type of an array (of an array length, or of an element's set) that is a subscript:
// a subscripted placeholder 3, a subscripted element 4, anything else 0.
std::uint64_t subscripted_array_type(const Subscript& s) {
  switch (s.variable.kind()) {
    case SubscriptedVariable::Kind::Placeholder: return kArraySubscriptedPlaceholder;
    case SubscriptedVariable::Kind::Element: return kArraySubscriptedElement;
    default: return kArrayOfOtherSubscript;
  }
}

// ArrayLength.type: placeholder 1, element 2, a subscript by what it subscripts.
std::uint64_t array_type(const ArrayOperand& a) {
  switch (a.kind()) {
    case ArrayOperand::Kind::Placeholder: return kArrayPlaceholder;
    case ArrayOperand::Kind::Element: return kArrayElement;
    case ArrayOperand::Kind::Subscript: break;
  }
  return subscripted_array_type(a.subscript());
}

bool has_custom_latex_term(const CommutativeOp& op) {
  for (const Expression& t : op.terms)
    if (expression_custom_latex(t)) return true;
  return false;
}

[[noreturn]] void unwritable_set(const Element& e) {
  raise(ErrorKind::ProtobufSerializationError,
        "failed to encode the element `" + e.name +
            "` because it belongs to a subscript of neither a placeholder nor an element");
}

// A Bound message {type, bound_id}.
std::string bound_fields(std::uint64_t type, std::uint64_t id) {
  WireBuffer b;
  b.uint_field(1, type);
  b.uint_field(2, id);
  return std::move(b.bytes());
}

// The messages of the operators, from the ids of their parts. Out of line, so that while the
// parts are written the frames of the walk hold only their ids and each level of a deep tree
// costs little stack.
[[gnu::noinline]] std::uint64_t add_unary(ExprNodeTable& table, std::uint64_t kind, std::uint64_t operand) {
  WireBuffer m;
  m.uint_field(1, kind);
  m.uint_field(2, operand);
  return table.add(NodeField::UnaryOp, m.bytes());
}

[[gnu::noinline]] std::uint64_t add_binary(ExprNodeTable& table, std::uint64_t kind, std::uint64_t left,
                                           std::uint64_t right) {
  WireBuffer m;
  m.uint_field(1, kind);
  m.uint_field(2, left);
  m.uint_field(3, right);
  return table.add(NodeField::BinaryOp, m.bytes());
}

[[gnu::noinline]] std::uint64_t add_commutative(ExprNodeTable& table, std::uint64_t kind,
                                                const std::vector<std::uint64_t>& terms) {
  WireBuffer m;
  m.uint_field(1, kind);
  m.packed_field(2, terms.begin(), terms.end());
  return table.add(NodeField::CommutativeOp, m.bytes());
}

[[gnu::noinline]] std::uint64_t add_reduction(ExprNodeTable& table, std::uint64_t kind, std::uint64_t element,
                                              std::optional<std::uint64_t> condition, std::uint64_t operand) {
  WireBuffer index;
  index.uint_field(1, element);
  if (condition) index.uint_field_present(2, *condition);
  WireBuffer m;
  m.uint_field(1, kind);
  m.bytes_field(2, index.bytes());
  m.uint_field(3, operand);
  return table.add(NodeField::ReductionOp, m.bytes());
}

std::uint64_t write_terms(ExprNodeTable& table, std::uint64_t kind, const TermList& terms) {
  std::vector<std::uint64_t> ids;
  ids.reserve(terms.size());
  for (const Expression& t : terms) ids.push_back(serialize_expression_nodes(table, t));
  return add_commutative(table, kind, ids);
}

// The id of the node of each record, for walk::visit over a node or an operand variant.
struct NodeWriter {
  ExprNodeTable& table;

  std::uint64_t operator()(const Expression& e) const { return serialize_expression_nodes(table, e); }
  std::uint64_t operator()(const NumericValue& v) const { return serialize_number_lit(table, v); }
  std::uint64_t operator()(const Placeholder& p) const { return serialize_placeholder(table, p); }
  std::uint64_t operator()(const Element& e) const { return serialize_element(table, e); }
  std::uint64_t operator()(const DecisionVar& d) const { return serialize_decision_var(table, d); }
  std::uint64_t operator()(const Subscript& s) const { return serialize_subscript(table, s); }
  std::uint64_t operator()(const ArrayLength& a) const { return serialize_array_length(table, a); }
  std::uint64_t operator()(const CommutativeOp& c) const { return serialize_commutative_op(table, c); }

  std::uint64_t operator()(const UnaryOp& u) const {
    return add_unary(table, unary_code(u.kind), serialize_expression_nodes(table, u.operand));
  }
  std::uint64_t operator()(const BinaryOp& b) const {
    const std::uint64_t left = serialize_expression_nodes(table, b.left);
    const std::uint64_t right = serialize_expression_nodes(table, b.right);
    return add_binary(table, static_cast<std::uint64_t>(b.kind) + 1, left, right);
  }
  // A comparison is a BinaryOp message whose kinds follow the two arithmetic ones.
  std::uint64_t operator()(const ComparisonOp& c) const {
    const std::uint64_t left = serialize_expression_nodes(table, c.left);
    const std::uint64_t right = serialize_expression_nodes(table, c.right);
    return add_binary(table, static_cast<std::uint64_t>(c.kind) + 3, left, right);
  }
  // A connective is a CommutativeOp message whose kinds follow the four arithmetic ones;
  // nested connectives are not merged.
  std::uint64_t operator()(const LogicalOp& l) const {
    std::vector<std::uint64_t> ids;
    ids.reserve(l.terms.size());
    for (const ConditionalExpr& t : l.terms) ids.push_back(serialize_condition(table, t));
    return add_commutative(table, static_cast<std::uint64_t>(l.kind) + 5, ids);
  }
  // The index element, its condition, then the operand.
  std::uint64_t operator()(const ReductionOp& r) const {
    const std::uint64_t element = serialize_element(table, r.index);
    std::optional<std::uint64_t> condition;
    if (r.condition) condition = serialize_condition(table, *r.condition);
    const std::uint64_t operand = serialize_expression_nodes(table, r.operand);
    return add_reduction(table, static_cast<std::uint64_t>(r.kind) + 1, element, condition, operand);
  }
};

// A Bound message for a decision-variable bound, the bound written first.
std::string bound_message(ExprNodeTable& table, const DecisionVarBound& b) {
  const std::uint64_t id = walk::visit(b, NodeWriter{table});
  return bound_fields(kBoundTypes[static_cast<int>(b.kind())], id);
}

// Nodes whose walk costs nothing are not worth remembering.
bool is_leaf(const Expression& e) { return e.is_number() || e.is(ExprKind::Placeholder); }

// The id of a node shared by several parents of the tree is looked up, not written again.
template <class Node>
std::uint64_t write_once(ExprNodeTable& table, const Node& node) {
  std::uint64_t id = 0;
  if (table.written(&node.node(), id)) return table.found(id);
  id = walk::visit(node, NodeWriter{table});
  table.remember(node, id);
  return table.found(id);
}

}  // namespace

std::uint64_t serialize_expression_nodes(ExprNodeTable& table, const Expression& e) {
  if (is_leaf(e)) return walk::visit(e, NodeWriter{table});
  return write_once(table, e);
}

std::uint64_t serialize_condition(ExprNodeTable& table, const ConditionalExpr& c) { return write_once(table, c); }

std::uint64_t serialize_number_lit(ExprNodeTable& table, NumericValue v) {
  WireBuffer m;
  if (v.is_integer()) {
    m.uint_field(1, kNumberInteger);
    m.uint_field(2, static_cast<std::uint64_t>(v.i));
  } else {
    m.uint_field(1, kNumberFloat);
    m.uint_field(2, std::bit_cast<std::uint64_t>(v.f));
  }
  return table.add(NodeField::NumberLit, m.bytes());
}

std::uint64_t serialize_placeholder(ExprNodeTable& table, const Placeholder& p) {
  WireBuffer m;
  m.string_field(1, p.name);
  m.uint_field(2, p.ndim);
  return table.add(NodeField::Placeholder, m.bytes());
}

std::uint64_t serialize_element(ExprNodeTable& table, const Element& e) {
  // The set first: member 4 (a Range) or 3 (a Bound) of the belong_to oneof.
  std::uint32_t member = 3;
  std::string set = walk::visit(e.belong_to, walk::overloaded{
      [&](const Range& r) {
        const std::uint64_t start = serialize_expression_nodes(table, r.start);
        const std::uint64_t end = serialize_expression_nodes(table, r.end);
        WireBuffer range;
        range.uint_field(1, start);
        range.uint_field(2, end);
        member = 4;
        return std::move(range.bytes());
      },
      [&](const Placeholder& p) { return bound_fields(kSetPlaceholder, serialize_placeholder(table, p)); },
      [&](const Element& parent) { return bound_fields(kSetElement, serialize_element(table, parent)); },
      [&](const Subscript& s) {
        const std::uint64_t type = subscripted_array_type(s);
        if (type == kArrayOfOtherSubscript) unwritable_set(e);
        return bound_fields(type, serialize_subscript(table, s));
      },
  });
  WireBuffer m;
  m.string_field(1, e.name);
  m.uint_field(2, e.ndim);
  m.bytes_field(member, set);
  return table.add(NodeField::Element, m.bytes());
}

std::uint64_t serialize_decision_var(ExprNodeTable& table, const DecisionVar& d) {
  std::vector<std::uint64_t> shape;
  shape.reserve(d.shape.size());
  for (const Expression& axis : d.shape) shape.push_back(serialize_expression_nodes(table, axis));
  WireBuffer m;
  m.uint_field(1, static_cast<std::uint64_t>(d.kind) + 1);
  m.string_field(2, d.name);
  m.packed_field(3, shape.begin(), shape.end());
  // A binary variable's bounds are always 0 and 1, so they are not written.
  if (d.kind != DecisionVarKind::Binary) {
    std::string lower = bound_message(table, d.lower_bound);
    std::string upper = bound_message(table, d.upper_bound);
    m.bytes_field(4, lower);
    m.bytes_field(5, upper);
  }
  return table.add(NodeField::DecisionVar, m.bytes());
}

std::uint64_t serialize_subscript(ExprNodeTable& table, const Subscript& s) {
  const std::uint64_t variable = walk::visit(s.variable, NodeWriter{table});
  std::vector<std::uint64_t> ids;
  ids.reserve(s.subscripts.size());
  for (const Expression& x : s.subscripts) ids.push_back(serialize_expression_nodes(table, x));
  WireBuffer m;
  m.uint_field(1, s.ndim);
  m.uint_field(2, kSubscriptTypes[static_cast<int>(s.variable.kind())]);
  m.uint_field(3, variable);
  m.packed_field(4, ids.begin(), ids.end());
  return table.add(NodeField::Subscript, m.bytes());
}

std::uint64_t serialize_array_length(ExprNodeTable& table, const ArrayLength& a) {
  const std::uint64_t array = walk::visit(a.array, NodeWriter{table});
  WireBuffer m;
  m.uint_field(1, array_type(a.array));
  m.uint_field(2, array);
  m.uint_field(3, a.axis);
  return table.add(NodeField::ArrayLength, m.bytes());
}

std::uint64_t serialize_commutative_op(ExprNodeTable& table, const CommutativeOp& op) {
  switch (op.kind) {
    case CommutativeOpKind::Add:
    case CommutativeOpKind::Mul: {
      std::uint64_t kind = op.kind == CommutativeOpKind::Add ? kCommutativeAdd : kCommutativeMul;
      // The bytes hold no LaTeX, so a nested sum or product kept apart only for its text is
      // merged into its parent.
      if (!has_custom_latex_term(op)) return write_terms(table, kind, op.terms);
      CommutativeOp flat = op.kind == CommutativeOpKind::Add ? add_op_flatten(op) : mul_op_flatten(op);
      if (flat.terms.size() == 1) return serialize_expression_nodes(table, flat.terms[0]);
      return write_terms(table, kind, flat.terms);
    }
    case CommutativeOpKind::Min: return write_terms(table, kCommutativeMin, op.terms);
    case CommutativeOpKind::Max: return write_terms(table, kCommutativeMax, op.terms);
  }
  raise(ErrorKind::SystemError, "unknown commutative operator");
}

namespace {

std::string expr_message(const ExprNodeTable& table, std::uint64_t root) {
  WireBuffer m;
  m.string_field(1, new_uuid_v4());
  m.uint_field(2, root);
  m.bytes().append(table.list_bytes());
  return std::move(m.bytes());
}

}  // namespace

std::string serialize_expr_message(const Expression& e) {
  ExprNodeTable table(3);
  std::uint64_t root = serialize_expression_nodes(table, e);
  return expr_message(table, root);
}

std::string serialize_condition_message(const ConditionalExpr& c) {
  ExprNodeTable table(3);
  std::uint64_t root = serialize_condition(table, c);
  return expr_message(table, root);
}

// ---------------------------------------------------------------------------------------------
// Model records.

std::string serialize_forall_list(const ForallList& entries) {
  ExprNodeTable table(2);
  WireBuffer m;
  for (const ConditionalIndex& entry : entries) {
    WireBuffer index;
    index.uint_field(1, serialize_element(table, entry.element));
    if (entry.condition) index.uint_field_present(2, serialize_condition(table, *entry.condition));
    m.bytes_field(1, index.bytes());
  }
  m.bytes().append(table.list_bytes());
  return std::move(m.bytes());
}

std::string serialize_constraint(const Constraint& c) {
  WireBuffer m;
  m.string_field(1, new_uuid_v4());
  m.string_field(2, c.name);
  m.uint_field(3, static_cast<std::uint64_t>(c.sense) + 1);
  m.bytes_field(4, serialize_expr_message(c.left));
  m.bytes_field(5, serialize_expr_message(c.right));
  m.bytes_field(6, serialize_forall_list(c.forall));
  return std::move(m.bytes());
}

std::string serialize_custom_penalty_term(const CustomPenaltyTerm& t) {
  WireBuffer m;
  m.string_field(1, new_uuid_v4());
  m.string_field(2, t.name);
  m.bytes_field(3, serialize_expr_message(t.expression));
  m.bytes_field(4, serialize_forall_list(t.forall));
  return std::move(m.bytes());
}

namespace {

// One entry of a map field: the key unless it is empty, then the value message (never the
// default message, since it carries an identity text).
void map_entry(WireBuffer& m, std::uint32_t field, const std::string& key, const std::string& value) {
  WireBuffer entry;
  entry.string_field(1, key);
  entry.bytes_field(2, value);
  m.bytes_field(field, entry.bytes());
}

}  // namespace

std::string serialize_problem(const Problem& p) {
  std::string objective = serialize_expr_message(p.objective);
  WireBuffer m;
  m.string_field(1, new_uuid_v4());
  m.string_field(2, p.name);
  m.uint_field(3, static_cast<std::uint64_t>(p.sense) + 1);
  m.bytes_field(4, objective);
  for (const auto& [key, c] : p.constraints) map_entry(m, 5, key, serialize_constraint(c));
  for (const auto& [key, t] : p.custom_penalty_terms) map_entry(m, 6, key, serialize_custom_penalty_term(t));
  return std::move(m.bytes());
}

// ---------------------------------------------------------------------------------------------
// to_protobuf

namespace {

constexpr const char* kCapacityText = "failed to encode the Problem because the buffer did not have sufficient capacity.";

// "Class: message" of the error being handled, followed by its causes.
std::string current_error_chain() {
  try {
    throw;
  } catch (const Error& e) {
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
using SerializableObject = std::variant<Problem, Constraint, CustomPenaltyTerm, Expression, ConditionalExpr>;

// The result of `extract`, or nothing with `failure` telling why.
template <class F>
auto try_kind(F&& extract, std::string& failure) -> std::optional<decltype(extract())> {
  // Running out of memory or stack is not a kind that does not fit.
  try {
    return extract();
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::MemoryError || e.kind() == ErrorKind::RecursionError) throw;
    failure = current_error_chain();
  } catch (const py::PythonError& e) {
    if (e.matches(PyExc_MemoryError) || e.matches(PyExc_RecursionError)) throw;
    failure = current_error_chain();
  }
  return std::nullopt;
}

SerializableObject serializable_object_from_py(PyObject* obj) {
  std::string failures[5];
  if (auto p = try_kind([&] { return extract_problem(obj); }, failures[0])) return std::move(*p);
  if (auto c = try_kind([&] { return extract_constraint(obj); }, failures[1])) return std::move(*c);
  if (auto t = try_kind([&] { return extract_custom_penalty_term(obj); }, failures[2])) return std::move(*t);
  if (auto e = try_kind([&] { return expression_from_py(obj); }, failures[3])) return std::move(*e);
  if (auto c = try_kind([&] { return condition_from_py(obj); }, failures[4])) return std::move(*c);
  static const char* const names[] = {"Problem", "Constraint", "CustomPenaltyTerm", "Expression", "ConditionalExpr"};
  std::string text =
      "argument 'obj': failed to extract enum SerializableObject ('Problem | Constraint | CustomPenaltyTerm | "
      "Expression | ConditionalExpr')";
  for (int i = 0; i < 5; ++i)
    text += std::string("\n- variant ") + names[i] + " (" + names[i] + "): " + field_failure(names[i], failures[i]);
  type_error(std::move(text));
}

// The Header {id, version 1, body member `member`} as a new bytes object.
py::Ref encode_header(std::uint32_t member, const std::string& body) {
  WireBuffer head;
  head.string_field(1, new_uuid_v4());
  head.uint_field(2, 1);
  head.key(member, 2);
  head.varint(body.size());
  const std::size_t size = head.size() + body.size();
  if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) raise(ErrorKind::ProtobufSerializationError, kCapacityText);
  py::Ref out = py::Ref::check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  char* p = PyBytes_AS_STRING(out.get());
  std::memcpy(p, head.bytes().data(), head.size());
  std::memcpy(p + head.size(), body.data(), body.size());
  return out;
}

py::Ref to_protobuf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("obj")};
  auto a = py::parse("to_protobuf", params, args, nargs, kwnames);
  SerializableObject object = serializable_object_from_py(a[0]);
  switch (object.index()) {
    case 0: return encode_header(3, serialize_problem(std::get<0>(object)));
    case 1: return encode_header(4, serialize_constraint(std::get<1>(object)));
    case 2: return encode_header(5, serialize_custom_penalty_term(std::get<2>(object)));
    case 3: return encode_header(6, serialize_expr_message(std::get<3>(object)));
    default: return encode_header(6, serialize_condition_message(std::get<4>(object)));
  }
}

PyMethodDef to_protobuf_def = py::method_def<&to_protobuf>("to_protobuf", "to_protobuf(obj)\n--\n\n");
py::FunctionRegistrar to_protobuf_registrar(py::ModuleId::Main, py::main_function_order(18), to_protobuf_def);

}  // namespace

}  // namespace orv
