// extract_variables: the distinct placeholders, elements, array lengths and decision variables
// of a model object, in the order the canonical walk first meets them.
#include <cstdint>
#include <unordered_set>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/structural.hpp"
#include "query/model_object.hpp"

namespace orv {

namespace {

using ExtractedVariable = std::variant<Placeholder, Element, ArrayLength, DecisionVar>;

std::size_t variable_hash(const ExtractedVariable& v) {
  Hasher h;
  variant_hash(v, h);
  return static_cast<std::size_t>(h.finish());
}

// Descriptions and LaTeX texts take no part; variables of different kinds always differ.
bool variable_eq(const ExtractedVariable& a, const ExtractedVariable& b) { return variant_eq(a, b); }

// Entries in the order of first insertion, with a hash index over their positions.
class VariableSet {
 public:
  VariableSet() : index_(16, Hash{&entries_}, Eq{&entries_}) {}
  VariableSet(const VariableSet&) = delete;

  // An entry equal to one already present changes nothing: the first copy stays.
  template <class R>
  void insert(const R& record) {
    entries_.emplace_back(std::in_place_type<R>, record);
    if (!index_.insert(entries_.size() - 1).second) entries_.pop_back();
  }

  const std::vector<ExtractedVariable>& entries() const { return entries_; }

 private:
  struct Hash {
    const std::vector<ExtractedVariable>* entries;
    std::size_t operator()(std::size_t i) const { return variable_hash((*entries)[i]); }
  };
  struct Eq {
    const std::vector<ExtractedVariable>* entries;
    bool operator()(std::size_t a, std::size_t b) const { return variable_eq((*entries)[a], (*entries)[b]); }
  };
  std::vector<ExtractedVariable> entries_;
  std::unordered_set<std::size_t, Hash, Eq> index_;
};

// A variable is recorded before its parts are walked: an element before its set, a decision
// variable before its shape and bounds, an array length before its array.
struct VariableCollector : walk::Steps<VariableCollector> {
  VariableSet& out;
  explicit VariableCollector(VariableSet& o) : out(o) {}

  using Steps::node;
  void node(const Placeholder& p) { out.insert(p); }
  void node(const Element& e) { out.insert(e); }
  void node(const DecisionVar& d) { out.insert(d); }
  void node(const ArrayLength& a) { out.insert(a); }
};

py::Ref extract_variables(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("obj")};
  auto a = py::parse("extract_variables", params, args, nargs, kwnames);
  const ModelObject object = model_object_from_py(a[0]);
  VariableSet set;
  VariableCollector collector(set);
  walk::model_object(collector, object);
  const std::vector<ExtractedVariable>& entries = set.entries();
  py::Ref list = py::new_list(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) py::list_set(list, i, walk::visit(entries[i], RecordIntoPy{}));
  return list;
}

const char* const extract_variables_doc =
    "extract_variables(obj)\n--\n\n"
    "Extract all variables from the given object without duplication.\n\n"
    "The variables are listed in the order in which a depth-first traversal of the object\n"
    "visits them; a variable met again is not listed a second time.\n\n"
    "Args\n-----\n"
    "- `obj`: An expression defined by Orvalis's module, or a `Problem`, `Constraint`, `CustomPenaltyTerm`, or a "
    "list of forall object.\n\n"
    "Returns\n--------\n"
    "`list`: A list of variables: `Placeholder`, `Element`, `ArrayLength`, `BinaryVar`, `IntegerVar`,\n"
    "`ContinuousVar`, `SemiIntegerVar` or `SemiContinuousVar` objects.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> n = ov.Placeholder(\"n\")\n"
    ">>> i = ov.Element(\"i\", belong_to=n)\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[10])\n"
    ">>> y = ov.BinaryVar(\"y\", shape=[10])\n"
    ">>> z = ov.BinaryVar(\"z\", shape=[10])\n"
    ">>> problem = ov.Problem(\"problem\")\n"
    ">>> problem += ov.sum(i, x[i])\n"
    ">>> problem += ov.Constraint(\"c\", y[i] == 1, forall=i)\n"
    ">>> problem += ov.CustomPenaltyTerm(\"p\", z[i], forall=i)\n"
    ">>> variables = ov.extract_variables(problem)\n"
    ">>> ov.is_same(variables, [i, n, x, y, z])\n"
    "True\n\n"
    "```\n";

PyMethodDef extract_variables_def = py::method_def<&extract_variables>("extract_variables", extract_variables_doc);
py::FunctionRegistrar extract_variables_registrar(py::ModuleId::Main, py::main_function_order(6),
                                                  extract_variables_def);

}  // namespace

}  // namespace orv
