/*
 * Small helpers on Problem: the sense's display name, an empty problem, and the collection of the
 * placeholders a problem uses. Collection covers the objective, each constraint's sides and forall
 * entries, and each penalty term's expression and forall entries. It appends to the caller's map.
 */
#include "model/problem.hpp"

namespace orv {

const char* problem_sense_name(ProblemSense sense) {
  // Any value other than Minimize yields "MAXIMIZE".
  return sense == ProblemSense::Minimize ? "MINIMIZE" : "MAXIMIZE";
}

Problem problem_new(std::string name, ProblemSense sense) {
  Problem p;
  p.name = std::move(name);
  p.sense = sense;
  return p;
}

namespace {

// Both the index element and its condition, if present, can contribute placeholders.
void forall_used_placeholders(const ForallList& forall, PlaceholderMap& out) {
  for (const ConditionalIndex& entry : forall) {
    collect_element_used_placeholders(entry.element, out);
    if (entry.condition) collect_condition_used_placeholders(*entry.condition, out);
  }
}

}  // namespace

void problem_used_placeholders(const Problem& p, PlaceholderMap& out) {
  collect_used_placeholders(p.objective, out);
  // std::map iterates in key order, which gives the name order stated in the header.
  for (const auto& [name, c] : p.constraints) {
    collect_used_placeholders(c.left, out);
    collect_used_placeholders(c.right, out);
    forall_used_placeholders(c.forall, out);
  }
  for (const auto& [name, t] : p.custom_penalty_terms) {
    collect_used_placeholders(t.expression, out);
    forall_used_placeholders(t.forall, out);
  }
}

}  // namespace orv
