/*
 * Makes pages on first use and switches a block from one shared bound to per-element bounds. Pages
 * go into a flat table or a map, and the newest one is cached for page_for.
 */
#include "exchange_format/element_bounds.hpp"

namespace orv::xf {

ElementBounds::Page& ElementBounds::make_page(Id number) {
  auto made = std::make_unique<Page>();
  // Pages made after spread need their own bound array at once, because spread only reached pages
  // that already existed.
  if (!uniform_) made->bounds = std::make_unique<Bound[]>(kPage);
  Page* p = made.get();
  if (pages() <= kMostTablePages) {
    if (flat_.empty()) flat_.resize(static_cast<std::size_t>(pages()));
    flat_[number] = std::move(made);
  } else {
    auto [it, fresh] = sparse_.emplace(number, std::move(made));
    p = it->second.get();
  }
  cached_number_ = number;
  cached_ = p;
  return *p;
}

void ElementBounds::spread() {
  auto give = [&](Page& p) {
    p.bounds = std::make_unique<Bound[]>(kPage);
    for (Id at = 0; at < kPage; ++at)
      if (p.marks[at] != 0) p.bounds[at] = common_;
  };
  for (auto& p : flat_)
    if (p) give(*p);
  for (auto& [number, p] : sparse_) give(*p);
  uniform_ = false;
}

}  // namespace orv::xf
