// A countdown that makes a chosen call among the module's file calls and
// allocations fail, so that a test can take every failure of a load or a
// save in turn.
//
// Each hooked call asks Fire() first and, when it answers true, fails the
// way the real call fails: Allocate returns null, a file function returns
// its failure result with a fitting error code. The hooked calls are the
// POSIX stand-in's file functions (platform/win32_posix.cpp) and Allocate;
// on Windows the file functions are the system's own and only Allocate is
// hooked. Disarmed, Fire() costs one load and one branch.
//
// The seam is internal: it is not exported from the module, and tests
// reach it by linking the module's internals. One thread arms it at a
// time; calls from other threads meanwhile count too.
#ifndef PROFILE_HANDLER_PLATFORM_FAULT_INJECTION_H_
#define PROFILE_HANDLER_PLATFORM_FAULT_INJECTION_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace platform {
namespace fault {

enum class Mode {
  kOnce,       // only the chosen call fails; later ones go through
  kFromThenOn  // the chosen call and every later one fail
};

// Counts hooked calls from now on and fails the nth of them (1: the next
// one), as `mode` says. With n == 0 the calls are counted and none fails.
void Arm(std::uint64_t n, Mode mode = Mode::kOnce);
// Stops counting and failing; CallsSeen keeps its value.
void Disarm();
// Hooked calls counted since the last Arm, the failed ones included.
std::uint64_t CallsSeen();

namespace internal {
extern std::atomic<bool> armed;
bool CountCallAndDecide();
}  // namespace internal

// True when the hooked call now being made is to fail.
inline bool Fire() {
  return internal::armed.load(std::memory_order_relaxed) && internal::CountCallAndDecide();
}

}  // namespace fault

// std::malloc, except that it returns null when the seam fires.
inline void* Allocate(std::size_t size) { return fault::Fire() ? nullptr : std::malloc(size); }

}  // namespace platform

#endif  // PROFILE_HANDLER_PLATFORM_FAULT_INJECTION_H_
