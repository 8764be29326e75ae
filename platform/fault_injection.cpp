/*
 * Numbers the hooked calls with a shared atomic counter while armed is set, and compares each
 * number with the target and mode that Arm stored.
 */
#include "platform/fault_injection.h"

namespace platform::fault {
namespace internal {

std::atomic<bool> armed{false};

namespace {
std::atomic<std::uint64_t> callsSeen{0};
std::atomic<std::uint64_t> failingCall{0};  // 0: none
std::atomic<Mode> failingMode{Mode::kOnce};
}  // namespace

bool CountCallAndDecide() {
  // fetch_add returns the old count, so the first call is number 1, and concurrent calls get
  // different numbers.
  const std::uint64_t call = callsSeen.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t target = failingCall.load(std::memory_order_relaxed);
  if (target == 0) return false;
  // With target 3, kOnce fails call 3 alone, kFromThenOn calls 3, 4 and on.
  return failingMode.load(std::memory_order_relaxed) == Mode::kOnce ? call == target : call >= target;
}

}  // namespace internal

void Arm(std::uint64_t n, Mode mode) {
  internal::armed.store(false, std::memory_order_relaxed);
  internal::callsSeen.store(0, std::memory_order_relaxed);
  internal::failingCall.store(n, std::memory_order_relaxed);
  internal::failingMode.store(mode, std::memory_order_relaxed);
  internal::armed.store(true, std::memory_order_release);
}

void Disarm() { internal::armed.store(false, std::memory_order_release); }

std::uint64_t CallsSeen() { return internal::callsSeen.load(std::memory_order_relaxed); }

}  // namespace platform::fault
