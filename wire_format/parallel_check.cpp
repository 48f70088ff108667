#include "wire_format/parallel_check.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "wire_format/field_check.hpp"

namespace orv::wire {

namespace {

// Runs are cut at the first boundary past this many bytes: many more runs than threads, so
// that a thread slowed down by other work takes fewer of them.
constexpr std::size_t kRunBytes = std::size_t{256} << 10;
// Message fields from this size on are gone into by the skim instead of checked in one run.
constexpr std::size_t kLargeBytes = std::size_t{1} << 20;

// The count of runs handed out is a 32-bit word (one the kernel waits on directly, so that a
// run wakes one thread), with this bit set once the skim is over.
constexpr std::uint32_t kSkimmed = std::uint32_t{1} << 31;

using Message = WireSchema::Message;

// Whole fields of a message of `type`, nesting `budget`.
struct Run {
  const std::uint8_t* begin;
  const std::uint8_t* end;
  const Message* type;
  int budget;
};

class RunCheck {
 public:
  RunCheck(const WireSchema& schema, const std::uint8_t* input_end, Run* runs, std::size_t capacity)
      : check_(schema, input_end), runs_(runs), capacity_(capacity) {}

  // The skim, handing out the runs it finds, until the end or a refusal.
  void skim(const Message& root, const std::uint8_t* p, const std::uint8_t* end) noexcept;
  // Checks runs as they are handed out, until there are none left or one was refused.
  void take_runs() noexcept;
  bool refused() const { return refused_.load(std::memory_order_relaxed); }

 private:
  // Hands out a run, or checks it here when there is no room for more.
  void hand_out(const Run& run) noexcept;
  void finish_skim() noexcept;
  bool check(const Run& run) const noexcept { return check_.fields(run.begin, run.end, *run.type, run.budget) == run.end; }
  void refuse() noexcept { refused_.store(true, std::memory_order_relaxed); }

  FieldCheck check_;
  Run* runs_;
  std::size_t capacity_;
  std::uint32_t handed_ = 0;  // the skim's own count
  // The runs handed out, with kSkimmed once there will be no more.
  std::atomic<std::uint32_t> published_{0};
  std::atomic<std::uint32_t> next_{0};
  std::atomic<bool> refused_{false};
};

void RunCheck::hand_out(const Run& run) noexcept {
  if (run.begin == run.end) return;
  if (handed_ == capacity_) {
    if (!check(run)) refuse();
    return;
  }
  runs_[handed_++] = run;
  published_.store(handed_, std::memory_order_release);
  published_.notify_one();
}

void RunCheck::finish_skim() noexcept {
  published_.store(handed_ | kSkimmed, std::memory_order_release);
  published_.notify_all();
}

void RunCheck::skim(const Message& root, const std::uint8_t* p, const std::uint8_t* end) noexcept {
  // The messages gone into, outermost first: where each ends and its type and nesting.
  struct Level {
    const std::uint8_t* end;
    const Message* type;
    int budget;
  };
  Level levels[kNestingBudget + 1];
  int depth = 0;
  const Message* type = &root;
  int budget = kNestingBudget;
  const std::uint8_t* begin = p;  // of the run being skimmed
  while (!refused()) {
    FieldCheck::Inner inner;
    const std::uint8_t* cut = static_cast<std::size_t>(end - begin) > kRunBytes ? begin + kRunBytes : end;
    p = check_.skim(p, end, cut, *type, budget, kLargeBytes, &inner);
    if (p == nullptr) {
      refuse();
      break;
    }
    hand_out(Run{begin, p, type, budget});
    if (inner.key != nullptr && p == inner.key) {
      // The skim only goes into message fields with nesting to spare.
      levels[depth++] = Level{end, type, budget};
      type = inner.type;
      --budget;
      p = inner.payload;
      end = inner.stop;
    } else if (p == end) {
      if (depth == 0) break;
      --depth;
      end = levels[depth].end;
      type = levels[depth].type;
      budget = levels[depth].budget;
    }
    begin = p;
  }
  finish_skim();
}

void RunCheck::take_runs() noexcept {
  while (!refused()) {
    const std::uint32_t j = next_.fetch_add(1, std::memory_order_relaxed);
    std::uint32_t seen = published_.load(std::memory_order_acquire);
    while ((seen & ~kSkimmed) <= j) {
      if ((seen & kSkimmed) != 0) return;
      published_.wait(seen, std::memory_order_acquire);
      seen = published_.load(std::memory_order_acquire);
    }
    if (!check(runs_[j])) refuse();
  }
}

// The helper threads of one check, started and joined without exceptions (the calling thread
// may never have thrown one, and its first needs memory that may not be there).
class Helpers {
 public:
  // Up to `count` helpers that check runs; fewer, or none, when no thread is to be had.
  Helpers(RunCheck& check, unsigned count) noexcept : ids_(new (std::nothrow) pthread_t[count]) {
    pthread_attr_t attr;
    if (ids_ == nullptr || pthread_attr_init(&attr) != 0) return;
    // The check keeps its nesting in a table, not on the stack: a small stack leaves address
    // space to the rest of the process.
    pthread_attr_setstacksize(&attr, kStackBytes);
    while (started_ < count && pthread_create(&ids_[started_], &attr, &take_runs, &check) == 0) ++started_;
    pthread_attr_destroy(&attr);
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() {
    for (unsigned k = 0; k < started_; ++k) pthread_join(ids_[k], nullptr);
  }

 private:
  static constexpr std::size_t kStackBytes = std::size_t{256} << 10;
  static void* take_runs(void* check) {
    static_cast<RunCheck*>(check)->take_runs();
    return nullptr;
  }

  std::unique_ptr<pthread_t[]> ids_;
  unsigned started_ = 0;
};

}  // namespace

bool accepts_in_runs(const WireSchema& schema, const Message& root, const std::uint8_t* data, std::size_t size,
                     unsigned threads) {
  const std::uint8_t* end = data + size;
  // A run ends at the first boundary past kRunBytes, or before a large message field, or at
  // the end of a message gone into; each large field makes at most two more.
  const std::size_t capacity =
      std::min<std::size_t>(2 * (size / kRunBytes) + 2 * (size / kLargeBytes) + kNestingBudget + 2, kSkimmed - 1);
  const std::unique_ptr<Run[]> runs(new (std::nothrow) Run[capacity]);
  if (runs == nullptr) return FieldCheck(schema, end).fields(data, end, root, kNestingBudget) == end;

  RunCheck check(schema, end, runs.get(), capacity);
  {
    // With fewer helpers, or none, the calling thread checks what they leave once it has skimmed.
    const Helpers helpers(check, threads - 1);
    check.skim(root, data, end);
    check.take_runs();
  }
  return !check.refused();
}

}  // namespace orv::wire
