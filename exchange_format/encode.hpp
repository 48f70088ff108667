#pragma once
// Protocol-buffers encoding of the exchange-format records.
//
// Every encoder runs two passes over the same record: the exact encoded size first, then the
// bytes, written into one buffer of exactly that size (no buffers for nested messages). The
// sizes of nested messages are computed once, in the first pass. Both passes apply the same
// presence rules:
// - a varint field (id, enumeration) equal to 0 and a plain double equal to 0.0 (so also
//   -0.0, never NaN) are left out, as are empty texts inside map entries;
// - optional texts, oneof members and sub-messages are written whenever set, also when empty;
// - packed lists are one length-delimited field, left out when empty;
// - fields are written in ascending field-number order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange_format/messages.hpp"

namespace orv::xf {

std::size_t encoded_size(const DecisionVariable& m);
std::size_t encoded_size(const Constraint& m);
std::size_t encoded_size(const Function& m);

// Write exactly encoded_size(m) bytes at `out`.
void encode_into(const DecisionVariable& m, char* out);
void encode_into(const Constraint& m, char* out);
void encode_into(const Function& m, char* out);

// A Function as a converter may hold it without making one: a constant, linear terms and a
// constant (the view encodes as the Function of that form), or any Function.
struct FunctionView {
  Function::Form form = Function::Form::Constant;
  double constant = 0.0;
  std::span<const LinearTerm> terms;
  const Function* function = nullptr;  // when form is neither Constant nor Linear
};
// The view of a Function (valid while the Function is).
FunctionView view_of(const Function& f);

// The fields of one forall value of a constraint instance, encoded: its parameter entry
// (Constraint field 5) and its subscript's varint (one value of the packed field 8).
struct EncodedForallValue {
  std::string_view parameter;
  std::string_view subscript;
};

// Appends many instances of one constraint, each an entry of Instance.constraints. The fields
// they share (equality, parameter keys, name) are given to start and encoded once.
class ConstraintEntryWriter {
 public:
  void start(std::uint8_t equality, std::span<const std::pair<std::string, std::string>> parameters,
             const std::optional<std::string>& name);
  // Appends an instance: its id, its function as a view (none when null), and its parameter
  // entries and subscripts encoded, the parameters in key order (the subscripts are written
  // back to back, in the order given, and only when there are any).
  void append(ByteBuffer& out, Id id, const FunctionView* function, std::span<const EncodedForallValue> values);
  // Appends to `out` parameter entry k (of the keys given to start) with the value text `value`.
  void encode_parameter(std::size_t k, std::string_view value, std::string& out) const;
  // Appends to `out` the varint of one subscript.
  static void encode_subscript(std::int64_t subscript, std::string& out);
  // The encoded fields of an instance's parameter texts (in key order) and subscripts, as a
  // Constraint holds them: into `bytes`, seen through `fields`.
  void encode_forall(std::span<const std::pair<std::string, std::string>> parameters,
                     std::span<const std::int64_t> subscripts, std::string& bytes,
                     std::vector<EncodedForallValue>& fields) const;

 private:
  // The parameter entries, name and subscripts of an instance.
  char* write_forall(char* p, std::span<const EncodedForallValue> values, std::size_t subscripts) const;

  std::string equality_;           // the encoded fields
  std::vector<std::string> keys_;  // of each parameter entry: its key field, or nothing
  std::string name_;
};

// An instance encoded in two steps, its objective first, then its constraint entries as they
// are made: the objective's bytes are written once, and when the decision variables end as
// they were at the start (the usual case) nothing is moved.
struct InstanceStart {
  std::size_t room = 0;       // bytes left for the description and the decision variables
  std::size_t objective = 0;  // bytes of the objective field after them
};
// The bytes of m's description and decision variables (Instance fields 1 and 2). Blocks
// must hold fewer elements than size_t can count bytes.
std::size_t leading_size(const Instance& m);
// Into `out`, which must be empty: room for m's description and decision variables as they
// are now, then m's objective, encoded and released. m.constraints must be empty.
InstanceStart begin_instance(Instance& m, ByteBuffer& out);
// The same with the objective given as a view (none when null), m's own being empty.
InstanceStart begin_instance(const Instance& m, const FunctionView* objective, ByteBuffer& out);
// Completes an instance begun with begin_instance, whose constraint entries `out` holds after
// the objective: the room is fitted to m's description and decision variables.
void finish_instance(const Instance& m, ByteBuffer& out, InstanceStart start);

// The same, into a new string.
template <class M>
std::string encode(const M& m) {
  std::string out(encoded_size(m), '\0');
  encode_into(m, out.data());
  return out;
}

}  // namespace orv::xf
