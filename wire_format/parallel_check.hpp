#pragma once
// The check of a large input on several threads, without a pass through it on one first.
//
// The fields of a large message are cut at even offsets into pieces. Each piece but the first
// starts at a guess of a field boundary, the first place from which a run of the message's
// own fields reads cleanly, and is checked from there on a thread of its own up to the first
// boundary past the next piece's offset. Reading fields from a boundary always goes the same
// way, so where the reading from the message's start lands on a boundary of a piece, the two
// agree from there on. The stitch follows the reading from the start: it takes each piece's
// result from the boundary where they meet, and reads the fields itself where they do not
// meet yet (a whole piece when its guess was wrong), so the pieces together accept exactly
// what one reading through accepts. Message fields large enough to be cut in turn are not
// looked into by the pieces but checked the same way within their own bounds, each starting
// as soon as it is met, alongside the pieces; the results of those that turn out to be off
// the reading from the start are not used.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <span>
#include <vector>

#include "wire_format/field_check.hpp"
#include "wire_format/wire_schema.hpp"

namespace orv::wire {

class ParallelCheck {
 public:
  ParallelCheck(const WireSchema& schema, const std::uint8_t* data, std::size_t size, unsigned threads)
      : check_(schema, data + size), data_(data), size_(size), threads_(threads), early_left_(4 * threads) {}
  ParallelCheck(const ParallelCheck&) = delete;
  ParallelCheck& operator=(const ParallelCheck&) = delete;

  // Whether the input reads as a message of type `root`.
  bool accepts(const WireSchema::Message& root);

 private:
  using Message = WireSchema::Message;
  using Deferred = FieldCheck::Deferred;

  // One piece of a message's fields, as a thread checked it.
  struct Piece {
    const std::uint8_t* from = nullptr;    // its offset
    const std::uint8_t* target = nullptr;  // the next piece's offset (the message's end for the last)
    const std::uint8_t* start = nullptr;   // the guessed boundary it was read from; null when none
    const std::uint8_t* stop = nullptr;    // the first boundary at or past the target, or the refused field
    bool refused = false;                  // the field at `stop` was refused
    std::vector<const std::uint8_t*> checkpoints;  // boundaries it passed, start first, a few kB apart
    std::vector<Deferred> deferred;                // message fields it left for later, in order
    // Set when the piece lies within a large message field met by another piece: it is then
    // given up (start null).
    std::atomic<bool> covered{false};
  };

  // The fields of a message of `type` from `p` to `end`, nesting `budget`.
  bool range(const Message& type, const std::uint8_t* p, const std::uint8_t* end, int budget);
  // Pieces of [p, end) checked on threads, then stitched; the large message fields on the
  // reading from `p` are added to `later`.
  bool split(const Message& type, const std::uint8_t* p, const std::uint8_t* end, int budget,
             std::vector<Deferred>& later);
  void read_piece(std::span<Piece> pieces, std::size_t j, const Message& type, const std::uint8_t* end, int budget);
  // The first place in [from, until) from which a run of `type`'s own fields reads cleanly.
  static const std::uint8_t* guess_boundary(const Message& type, const std::uint8_t* from, const std::uint8_t* until,
                                            const std::uint8_t* end);
  // Starts the check of a deferred message field (its fields with nesting `budget`) on a
  // thread of its own, unless it has been started or no more may be.
  void start_early(const Deferred& d, int budget);
  // The check of a deferred message field: the early one's result, or checked here.
  bool deferred(const Deferred& d, int budget);

  FieldCheck check_;
  const std::uint8_t* data_;
  std::size_t size_;
  unsigned threads_;

  struct Early {
    const std::uint8_t* key;
    int budget;
    std::shared_future<bool> accepted;
  };
  std::mutex early_mutex_;
  unsigned early_left_;
  // Last, so that its threads are waited for before anything they use goes.
  std::deque<Early> early_;
};

}  // namespace orv::wire
