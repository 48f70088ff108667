#include "model/expression/tree.hpp"

namespace orv {

void TermList::push_back(Expression e) {
  if (buf_->size() == len_) {
    // Nobody's view extends past ours: append in place even when the buffer is shared.
    buf_.shared_mut_unchecked().push_back(std::move(e));
    ++len_;
    return;
  }
  owned().push_back(std::move(e));
  ++len_;
}

std::vector<Expression>& TermList::owned() {
  if (buf_.unique()) {
    std::vector<Expression>& v = buf_.make_mut();
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(len_), v.end());
    return v;
  }
  buf_ = Rc<std::vector<Expression>>(std::vector<Expression>(begin(), end()));
  return buf_.make_mut();
}

}  // namespace orv
