#pragma once
// Pages about to be written, faulted in ahead of the writer on helper threads. A large output
// written into fresh memory spends much of its time in page faults, taken one at a time on
// the writing thread; the kernel takes faults on several threads at once, so helpers that map
// the pages first leave the writer only the writing. Mapping a page never changes what it
// holds: a fresh page reads as zeros, as it would have.
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace orv::xf {

// A range of pages being mapped, shared by its helpers.
struct PageRange;

class PagePopulator {
 public:
  PagePopulator() = default;
  PagePopulator(const PagePopulator&) = delete;
  PagePopulator& operator=(const PagePopulator&) = delete;
  ~PagePopulator() { cancel(); }

  // Starts mapping the whole pages within [begin, end) on helper threads and returns at once.
  // Does nothing for a small range, or where no helper thread or no such request is to be had:
  // the writer then maps the pages itself, as always. The memory must stay allocated until
  // wait(), cancel() or the end of the populator.
  void start(char* begin, char* end);
  // Waits for every range started.
  void wait();
  // Waits for the pieces being mapped, leaving the rest: when the pages are not needed after
  // all.
  void cancel();

  // Maps the whole pages within [begin, end) with helpers and the calling thread; returns when
  // they are mapped (or when mapping is given up).
  static void populate(char* begin, char* end);

 private:
  // The helpers of one range started; the range is shared with them.
  struct Group {
    std::shared_ptr<PageRange> range;
    std::vector<std::jthread> helpers;
  };
  std::vector<Group> groups_;
};

}  // namespace orv::xf
