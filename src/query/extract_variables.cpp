#include "query/extract_variables.hpp"

#include <cstdint>
#include <unordered_set>

#include "model/expression/structural.hpp"

namespace orv {

namespace {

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

  std::vector<ExtractedVariable> take_entries() { return std::move(entries_); }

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
struct VariableCollector : walk::OnceSteps<VariableCollector> {
  VariableSet& out;
  explicit VariableCollector(VariableSet& o) : out(o) {}

  using OnceSteps::node;
  void node(const Placeholder& p) { out.insert(p); }
  void node(const Element& e) { out.insert(e); }
  void node(const DecisionVar& d) { out.insert(d); }
  void node(const ArrayLength& a) { out.insert(a); }
};

}  // namespace

std::vector<ExtractedVariable> extract_variables(const ModelObject& object) {
  VariableSet set;
  VariableCollector collector(set);
  walk::model_object(collector, object);
  return set.take_entries();
}

}  // namespace orv
