#pragma once
// The check of a large input on several threads.
//
// The calling thread skims the input: it reads the fields by their keys and lengths alone,
// going into message fields too large to be checked in one piece, and hands out runs of whole
// fields of one message, as it finds them, to helper threads that check them in full. Every
// run starts at a boundary of the one reading from the input's start, so the runs together
// accept exactly what that reading accepts, and nothing decides the verdict but a run or the
// skim itself. The helpers neither allocate nor throw; all of them are joined before the check
// returns.
#include <cstddef>
#include <cstdint>

#include "wire_format/wire_schema.hpp"

namespace orv::wire {

// Whether `data` reads as a message of type `root`, checked by the calling thread and up to
// `threads` - 1 helpers (fewer, or none, when no thread or memory is to be had).
bool accepts_in_runs(const WireSchema& schema, const WireSchema::Message& root, const std::uint8_t* data,
                     std::size_t size, unsigned threads);

}  // namespace orv::wire
