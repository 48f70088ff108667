#pragma once
// Helper threads for work on large outputs that splits into independent pieces: the calling
// thread and a few helpers take the pieces in turn. Started per call and joined before it
// returns, so nothing outlives the memory it works on.
#include <cstddef>
#include <functional>

namespace orv::xf {

// How many helpers a call may start besides the calling thread: one fewer than the processors
// this process may run on, and at most a few (more contend in the kernel's page faults more
// than they gain).
unsigned helper_count();

// work(k) for every k in [0, count), each once, on the calling thread and up to helper_count()
// helpers (fewer when no thread is to be had). `work` neither throws nor allocates: a helper's
// first exception needs memory of its own (the thread's block of exception state), and where
// memory has run out, the C++ runtime ends the process instead. A piece reports a failure
// through what it writes, for the caller to act on once every piece is done.
void run_pieces(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace orv::xf
