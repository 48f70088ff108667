#pragma once
// Forall lists: the indices over which a constraint or a custom penalty term is repeated,
// each an element with an optional condition on its values.
#include <optional>
#include <string>
#include <vector>

#include "model/expression/tree.hpp"
#include "model/expression/walk/element_usage.hpp"

namespace orv {

struct ConditionalIndex {
  Element element;
  std::optional<ConditionalExpr> condition;
};

// Entries in the order given; no element twice, and each condition only uses its own
// element and those of earlier entries (forall_list_new enforces both).
using ForallList = std::vector<ConditionalIndex>;

// ModelingError "forall has duplicated indices" or "forall scope error".
ForallList forall_list_new(std::vector<ConditionalIndex> entries);

// The forall elements must be exactly the free elements of the expression they govern and
// none of its sum or product indices; ModelingError "Invalid forall..." otherwise.
void validate_forall(const ForallList& forall, const ElementUsage& usage);

}  // namespace orv
