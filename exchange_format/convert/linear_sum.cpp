/*
 * LinearSum's out-of-line steps take operands into the shared buffer, switch to the table-backed
 * eager form and put the logged terms in canonical shape at the end. Terms live either in the
 * buffer from start_ on, raw or logged, or in table_ in the eager form; raw_, tidy_ and table_
 * record which of these holds.
 */
#include "exchange_format/convert/linear_sum.hpp"

#include <utility>

namespace orv::xf {

namespace {

// A term that follows `before` (none for the first) in canonical shape.
bool keeps_shape(const LinearTerm& t, const LinearTerm* before) {
  // Ids must rise strictly: an id equal to its predecessor still needs merging, so it ends the
  // tidy prefix.
  return !near_zero(t.coefficient) && (before == nullptr || before->id < t.id);
}

}  // namespace

void LinearSum::add_linear(Linear l) {
  // In the eager form after the first operand, any raw terms move to the table first, then the new
  // ones are added to it.
  if (eager_ && linear_) {
    clean();
    for (const LinearTerm& t : l.terms) table_->add(t.id, t.coefficient);
  } else if (terms_->empty()) {
    *terms_ = std::move(l.terms);
  } else {
    terms_->insert(terms_->end(), l.terms.begin(), l.terms.end());
  }
  // The constant goes last because join() there decides whether these terms are the raw first
  // operand.
  add_linear(l.constant);
}

void LinearSum::take(Linear l) {
  if (start_ == 0) {
    *terms_ = std::move(l.terms);
  } else {
    // Only this sum's part of a shared buffer is replaced; terms before start_ belong to an
    // enclosing sum.
    terms_->resize(start_);
    terms_->insert(terms_->end(), l.terms.begin(), l.terms.end());
  }
  tidy_ = start_;
  linear_ = true;
  raw_ = true;
  constant_ = l.constant;
  if (table_) table_->clear();
}

void LinearSum::take(LinearSum& other) {
  std::vector<LinearTerm>& from = *other.terms_;
  terms_->resize(start_);
  terms_->insert(terms_->end(), from.begin() + static_cast<std::ptrdiff_t>(other.start_), from.end());
  tidy_ = start_;
  linear_ = other.linear_;
  raw_ = other.raw_;
  constant_ = other.constant_;
  if (table_) table_->clear();
  other.clear(false);
}

void LinearSum::assign_constant(double c) {
  clear(eager_);
  constant_ = c;
}

void LinearSum::extend_tidy() {
  const std::vector<LinearTerm>& t = *terms_;
  while (tidy_ < t.size() && keeps_shape(t[tidy_], tidy_ > start_ ? &t[tidy_ - 1] : nullptr)) ++tidy_;
}

void LinearSum::make_eager() {
  if (eager_) return;
  // The logged sum so far, replayed: its table state, which the table then takes over.
  if (!raw_) finish_in_place();
  eager_ = true;
  table_ = std::make_unique<Table<Id>>();
  // Raw terms stay in the buffer; clean() moves them into the table only when a second operand
  // arrives.
  if (raw_ || terms_->size() == start_) return;
  table_->reserve(terms_->size() - start_);
  for (std::size_t k = start_; k < terms_->size(); ++k) table_->add((*terms_)[k].id, (*terms_)[k].coefficient);
  terms_->resize(start_);
  tidy_ = start_;
}

void LinearSum::clean() {
  if (!raw_) return;
  table_->clear();
  table_->reserve(terms_->size() - start_);
  for (std::size_t k = start_; k < terms_->size(); ++k) table_->add((*terms_)[k].id, (*terms_)[k].coefficient);
  terms_->resize(start_);
  tidy_ = start_;
  raw_ = false;
}

bool LinearSum::no_terms() {
  // Raw terms are counted as they are, near-zero ones included.
  if (!linear_ || raw_) return terms_->size() == start_;
  if (eager_) return table_->live() == 0;
  finish_in_place();
  return terms_->size() == start_;
}

void LinearSum::canonicalize() {
  const std::span<LinearTerm> mine = std::span<LinearTerm>(*terms_).subspan(start_);
  // canonical_linear_terms returns how many of this sum's terms remain, so the buffer is cut after
  // them.
  terms_->resize(start_ + canonical_linear_terms(mine));
  tidy_ = terms_->size();
}

void LinearSum::finish_table() {
  const auto entries = table_->take_sorted([](Id a, Id b) { return a < b; });
  terms_->resize(start_);
  terms_->reserve(start_ + entries.size());
  for (const auto& e : entries) terms_->push_back({e.key, e.value});
  // The table is empty now: the terms are the sum's raw ones.
  raw_ = true;
}

Linear LinearSum::finish() {
  finish_in_place();
  Linear out;
  out.constant = constant_;
  if (start_ == 0) {
    // With start_ 0 the whole buffer is this sum's, so it is moved out; otherwise the terms are
    // copied and the enclosing sum's prefix is kept.
    out.terms = std::move(*terms_);
    terms_->clear();
  } else {
    out.terms.assign(terms_->begin() + static_cast<std::ptrdiff_t>(start_), terms_->end());
  }
  // The sum then restarts empty and non-eager.
  clear(false);
  return out;
}

void LinearSum::clear(bool eager) {
  terms_->resize(start_);
  tidy_ = start_;
  linear_ = false;
  raw_ = false;
  constant_ = 0.0;
  eager_ = eager;
  if (!eager) {
    table_.reset();
  } else if (table_) {
    table_->clear();
  } else {
    table_ = std::make_unique<Table<Id>>();
  }
}

}  // namespace orv::xf
