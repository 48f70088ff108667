#include "binding/boundary.hpp"

#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace orv::py {

namespace detail {

thread_local constinit bool t_thread_ready [[gnu::tls_model("initial-exec")]] = false;

namespace {

// Throwing needs the C++ runtime's exception globals, which live in libstdc++'s thread-local
// block. glibc allocates a thread's block on the thread's first access (growing the thread's
// table of such blocks first when libraries were loaded since the thread started), and ends the
// process when either allocation fails. Inside a large call, a thread's first exception is often
// the one that reports memory running out; so the block is made at the thread's first call, after
// memory for both allocations has been seen to be there.

// What glibc will ask malloc for: the block, and at most the grown table.
struct Requests {
  std::uintptr_t runtime_code;
  std::size_t block = 0;
  std::size_t table = 0;
};

int find_requests(dl_phdr_info* info, std::size_t, void* data) {
  auto& r = *static_cast<Requests*>(data);
  bool holds_runtime = false;
  const ElfW(Phdr)* tls = nullptr;
  for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[k];
    if (ph.p_type == PT_LOAD && r.runtime_code - (info->dlpi_addr + ph.p_vaddr) < ph.p_memsz) holds_runtime = true;
    if (ph.p_type == PT_TLS) tls = &ph;
  }
  // As glibc's allocations: the block's size, plus its alignment when malloc's is not enough;
  // the table, 16-byte entries for every module, 14 spare and 2 of its own.
  if (holds_runtime && tls != nullptr)
    r.block = tls->p_memsz + (tls->p_align > alignof(std::max_align_t) ? tls->p_align : 0);
  r.table = std::max(r.table, (info->dlpi_tls_modid + 16) * 16);
  return 0;
}

// Sees that malloc can give `size` bytes, and gives them back.
bool can_allocate(std::size_t size) {
  void* p = std::malloc(size);
  std::free(p);
  return p != nullptr;
}

}  // namespace

bool prepare_thread() noexcept {
  Requests r{reinterpret_cast<std::uintptr_t>(&std::uncaught_exceptions)};
  dl_iterate_phdr(find_requests, &r);
  // The table grows by realloc, which takes memory from the arena and not from the per-thread
  // cache: the probe is too large for that cache, so freeing it gives it back to the arena. The
  // block comes from the cache, where a chunk of its size freed just before is the next one out.
  constexpr std::size_t kBeyondThreadCache = 4096;
  if (!can_allocate(std::max(r.table, kBeyondThreadCache)) || (r.block != 0 && !can_allocate(r.block))) {
    PyErr_NoMemory();
    return false;
  }
  // Reads the exception globals, which makes the block.
  [[maybe_unused]] volatile int uncaught = std::uncaught_exceptions();
  t_thread_ready = true;
  return true;
}

}  // namespace detail

void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const Error& e) {
    restore_error(e);
  } catch (const PythonError& e) {
    e.restore();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "internal error");
  }
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "internal error without an exception");
}

}  // namespace orv::py
