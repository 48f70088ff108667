#include "wire_format/parallel_check.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace orv::wire {

namespace {

// Smaller pieces are not worth a thread.
constexpr std::size_t kMinPieceBytes = std::size_t{1} << 20;
constexpr std::size_t kPiecesPerThread = 8;

// A piece notes a boundary about this often, so that the stitch finds its boundaries near any
// place by reading from the last one before it.
constexpr std::size_t kCheckpointBytes = 4096;

// A guess is a place from which this many fields of the message read cleanly by their keys
// and lengths (or all up to the message's end), looked for in the first bytes of a piece.
constexpr int kGuessFields = 16;
constexpr std::size_t kGuessBytes = 16384;

// The first fields of a message are read before it is cut: a message that is mostly one large
// message field (a function of many terms) is looked into instead.
constexpr int kLeadingFields = 8;

}  // namespace

bool ParallelCheck::accepts(const WireSchema::Message& root) {
  return range(root, data_, data_ + size_, kNestingBudget);
}

bool ParallelCheck::range(const Message& type, const std::uint8_t* p, const std::uint8_t* end, int budget) {
  std::vector<Deferred> later;
  for (int k = 0; k < kLeadingFields && p < end; ++k) {
    Deferred d;
    p = check_.field(p, end, type, budget, kParallelBytes, &d);
    if (p == nullptr) return false;
    if (d.key != nullptr) {
      later.push_back(d);
      start_early(d, budget - 1);
    }
  }
  if (static_cast<std::size_t>(end - p) < kParallelBytes || threads_ <= 1) {
    if (check_.fields(p, end, type, budget) != end) return false;
  } else if (!split(type, p, end, budget, later)) {
    return false;
  }
  // Message fields are only deferred with nesting to spare.
  for (const Deferred& d : later)
    if (!deferred(d, budget - 1)) return false;
  return true;
}

void ParallelCheck::start_early(const Deferred& d, int budget) {
  std::lock_guard<std::mutex> lock(early_mutex_);
  if (early_left_ == 0) return;
  for (const Early& e : early_)
    if (e.key == d.key && e.budget == budget) return;
  try {
    std::shared_future<bool> accepted =
        std::async(std::launch::async, [this, d, budget] { return range(*d.type, d.payload, d.stop, budget); }).share();
    early_.push_back(Early{d.key, budget, std::move(accepted)});
    --early_left_;
  } catch (const std::system_error&) {
    // No thread to be had: the field is checked when its turn comes.
  }
}

bool ParallelCheck::deferred(const Deferred& d, int budget) {
  std::shared_future<bool> accepted;
  {
    std::lock_guard<std::mutex> lock(early_mutex_);
    for (const Early& e : early_)
      if (e.key == d.key && e.budget == budget) accepted = e.accepted;
  }
  return accepted.valid() ? accepted.get() : range(*d.type, d.payload, d.stop, budget);
}

const std::uint8_t* ParallelCheck::guess_boundary(const Message& type, const std::uint8_t* from,
                                                  const std::uint8_t* until, const std::uint8_t* end) {
  until = from + std::min(kGuessBytes, static_cast<std::size_t>(until - from));
  for (const std::uint8_t* q = from; q < until; ++q) {
    const std::uint8_t* r = q;
    int k = 0;
    while (k < kGuessFields && r != nullptr && r < end) {
      r = FieldCheck::declared_field_end(r, end, type);
      ++k;
    }
    if (r != nullptr && (k == kGuessFields || r == end)) return q;
  }
  return nullptr;
}

void ParallelCheck::read_piece(std::span<Piece> pieces, std::size_t j, const Message& type, const std::uint8_t* end,
                               int budget) {
  Piece& piece = pieces[j];
  try {
    const std::uint8_t* q = piece.start;
    piece.checkpoints.push_back(q);
    while (q < end && q < piece.target) {
      Deferred d;
      const std::uint8_t* next = check_.field(q, end, type, budget, kParallelBytes, &d);
      if (next == nullptr) {
        piece.refused = true;
        break;
      }
      if (d.key != nullptr) {
        piece.deferred.push_back(d);
        start_early(d, budget - 1);
        // Pieces that lie within the field are read by its own check (should this reading
        // be the one from the start; else the stitch reads them).
        for (Piece& other : pieces)
          if (other.from >= d.payload && other.target <= d.stop) other.covered.store(true, std::memory_order_relaxed);
      }
      q = next;
      if (static_cast<std::size_t>(q - piece.checkpoints.back()) >= kCheckpointBytes) {
        if (piece.covered.load(std::memory_order_relaxed)) {
          piece.start = nullptr;
          return;
        }
        piece.checkpoints.push_back(q);
      }
    }
    piece.stop = q;
  } catch (const std::bad_alloc&) {
    // Without its notes the piece is of no use: the stitch reads it.
    piece.start = nullptr;
  }
}

bool ParallelCheck::split(const Message& type, const std::uint8_t* p, const std::uint8_t* end, int budget,
                          std::vector<Deferred>& later) {
  const std::size_t total = static_cast<std::size_t>(end - p);
  // Many more pieces than threads: a thread that other work on the machine slows down takes
  // fewer of them, and pieces that take longer even out.
  const std::size_t count =
      std::max<std::size_t>(1, std::min<std::size_t>(kPiecesPerThread * std::size_t{threads_}, total / kMinPieceBytes));
  std::vector<Piece> pieces(count);  // (not moved once made: their flags are atomic)
  for (std::size_t j = 0; j < count; ++j) pieces[j].from = p + total / count * j;
  for (std::size_t j = 0; j < count; ++j) pieces[j].target = j + 1 < count ? pieces[j + 1].from : end;

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t j; (j = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      Piece& piece = pieces[j];
      if (piece.covered.load(std::memory_order_relaxed)) continue;
      piece.start = j == 0 ? p : guess_boundary(type, piece.from, piece.target, end);
      if (piece.start != nullptr) read_piece(pieces, j, type, end, budget);
    }
  };
  {
    std::vector<std::jthread> workers;
    try {
      workers.reserve(threads_);
      for (unsigned t = 1; t < threads_ && t < count; ++t) workers.emplace_back(work);
    } catch (...) {
      // Fewer threads than asked for: the pieces are shared among those there are.
    }
    work();
  }

  // The reading from `p`, piece by piece: `pos` is always a boundary of it.
  const std::uint8_t* pos = p;
  auto step = [&] {
    Deferred d;
    pos = check_.field(pos, end, type, budget, kParallelBytes, &d);
    if (pos != nullptr && d.key != nullptr) later.push_back(d);
    return pos != nullptr;
  };
  for (Piece& piece : pieces) {
    if (pos == end) break;
    if (piece.start == nullptr) continue;
    // The piece's boundary at or before `pos`, nearest to it: its last checkpoint there.
    auto cp = std::upper_bound(piece.checkpoints.begin(), piece.checkpoints.end(), pos);
    const std::uint8_t* q = cp == piece.checkpoints.begin() ? piece.start : *(cp - 1);
    while (q != pos && pos != end) {
      if (q < pos) {
        // Along the piece's boundaries; they end where it stopped.
        if (q >= piece.stop) break;
        Deferred skipped;
        q = check_.field(q, end, type, budget, kParallelBytes, &skipped);
        if (q == nullptr) break;
      } else if (!step()) {
        return false;
      }
    }
    if (q != pos) continue;
    // They meet: the piece's reading is the one from the start, up to where it stopped.
    if (piece.refused) return false;
    for (const Deferred& d : piece.deferred)
      if (d.key >= pos) later.push_back(d);
    pos = piece.stop;
  }
  while (pos != end)
    if (!step()) return false;
  return true;
}

}  // namespace orv::wire
