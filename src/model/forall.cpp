/*
 * Builds and checks forall lists. forall_list_new checks the entries in order: it rejects a
 * repeated element, and any condition whose free elements are not among the entries met so far
 * (its own element included). validate_forall compares the list with an expression's element
 * usage. No listed element may be bound by an operator, every free element must be listed, and
 * every listed one must occur free. Failures raise modeling_error, with the offending names joined
 * by join_names.
 */
#include "model/forall.hpp"

#include "error/error.hpp"

namespace orv {

ForallList forall_list_new(std::vector<ConditionalIndex> entries) {
  ElementSet seen;
  for (const ConditionalIndex& entry : entries) {
    // The element is inserted before its condition is checked, so a condition may use its own
    // element. For example, entries (i) then (j, j<i) pass, while (j, j<k) with k listed later
    // fails the scope check.
    if (!seen.insert(entry.element).second) modeling_error("forall has duplicated indices");
    if (!entry.condition) continue;
    ElementUsage usage = condition_element_usage(*entry.condition);
    for (const Element& e : usage.free)
      if (seen.find(e) == seen.end()) modeling_error("forall scope error");
  }
  // The entries come back unchanged and in the order given.
  return entries;
}

namespace {

// Joins the names with ", ", so an empty vector gives an empty string. The pointers refer to
// elements owned by the caller's sets.
std::string join_names(const std::vector<const Element*>& elements) {
  std::string out;
  for (const Element* e : elements) {
    if (!out.empty()) out += ", ";
    out += e->name;
  }
  return out;
}

}  // namespace

void validate_forall(const ForallList& forall, const ElementUsage& usage) {
  ElementSet indices;
  for (const ConditionalIndex& entry : forall) indices.insert(entry.element);

  std::vector<const Element*> shared;
  // The pointers point into `indices`, which lives until the end of the function, past every
  // join_names call.
  for (const Element& e : indices)
    if (usage.bound.find(e) != usage.bound.end()) shared.push_back(&e);
  // Bound-index clashes are reported alone: the unlisted and unused checks below only run when no
  // listed element is bound by an operator.
  if (!shared.empty())
    modeling_error("Invalid forall -- Elements in forall list are already associated with operators in the expression: " +
                   join_names(shared));

  std::vector<const Element*> unlisted;
  for (const Element& e : usage.free)
    if (indices.find(e) == indices.end()) unlisted.push_back(&e);
  std::vector<const Element*> unused;
  for (const Element& e : indices)
    if (usage.free.find(e) == usage.free.end()) unused.push_back(&e);
  // Both lists are filled before raising, so one error can name both kinds. For example, forall
  // [i] over an expression whose only free element is j reports j as unlisted and i as unused.
  if (unlisted.empty() && unused.empty()) return;

  std::string message = "Invalid forall:";
  if (!unlisted.empty())
    message += "\nExpression contained elements not used in the forall list or any operator: " + join_names(unlisted);
  if (!unused.empty())
    message += "\nForall list contained elements not in expression or already associated with operators: " +
               join_names(unused);
  modeling_error(std::move(message));
}

}  // namespace orv
