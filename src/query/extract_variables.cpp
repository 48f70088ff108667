#include "query/extract_variables.hpp"

#include <cstdint>
#include <type_traits>
#include <unordered_set>

#include "model/expression/structural.hpp"

namespace orv {

namespace {

// The place of the record R among the alternatives of a variant.
template <class R, class... T>
constexpr std::size_t place_in(const std::variant<T...>*) {
  constexpr bool same[] = {std::is_same_v<R, T>...};
  std::size_t k = 0;
  while (!same[k]) ++k;
  return k;
}
// The word that variant_hash writes for an entry holding an R.
template <class R>
constexpr std::size_t kKindOf = place_in<R>(static_cast<const ExtractedVariable*>(nullptr));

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

  // An entry equal to one already present changes nothing: the first copy stays. Looked up
  // before it is copied: most meetings are of a variable already met.
  template <class R>
  void insert(const R& record) {
    if (index_.find(Candidate<R>{record}) != index_.end()) return;
    entries_.emplace_back(std::in_place_type<R>, record);
    index_.insert(entries_.size() - 1);
  }

  std::vector<ExtractedVariable> take_entries() { return std::move(entries_); }

 private:
  // A record looked up without being copied into an entry first.
  template <class R>
  struct Candidate {
    const R& record;
  };
  struct Hash {
    using is_transparent = void;
    const std::vector<ExtractedVariable>* entries;
    std::size_t operator()(std::size_t i) const { return variable_hash((*entries)[i]); }
    // As variant_hash writes an entry holding the record: the word of its kind, then the record.
    template <class R>
    std::size_t operator()(Candidate<R> c) const {
      Hasher h;
      h.word(kKindOf<R>);
      RecordHash{h}(c.record);
      return static_cast<std::size_t>(h.finish());
    }
  };
  struct Eq {
    using is_transparent = void;
    const std::vector<ExtractedVariable>* entries;
    bool operator()(std::size_t a, std::size_t b) const { return variable_eq((*entries)[a], (*entries)[b]); }
    template <class R>
    bool operator()(Candidate<R> c, std::size_t i) const {
      const R* entry = std::get_if<R>(&(*entries)[i]);
      return entry != nullptr && RecordEq{}(c.record, *entry);
    }
    template <class R>
    bool operator()(std::size_t i, Candidate<R> c) const {
      return (*this)(c, i);
    }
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
