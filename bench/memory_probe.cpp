#include "bench/memory_probe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t kLine = 64;
constexpr std::size_t kPage = 4096;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

double DependentLoadNanoseconds(std::size_t bytes) {
  const std::size_t lines = bytes / kLine;
  if (lines < 2) return -1;
  std::unique_ptr<std::size_t[]> block(new (std::nothrow) std::size_t[lines * (kLine / sizeof(std::size_t))]);
  if (!block) return -1;
  // One cycle through every line in random order, each line holding the
  // index of the next one's first word.
  std::vector<std::size_t> order(lines);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::shuffle(order.begin(), order.end(), std::mt19937_64(1));
  const std::size_t wordsPerLine = kLine / sizeof(std::size_t);
  for (std::size_t i = 0; i < lines; ++i) block[order[i] * wordsPerLine] = order[(i + 1) % lines] * wordsPerLine;
  std::size_t at = order[0] * wordsPerLine;
  for (std::size_t i = 0; i < lines; ++i) at = block[at];  // into the caches and translation tables as far as they go
  const std::size_t steps = std::max<std::size_t>(lines, 2000000);
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < steps; ++i) at = block[at];
  const double seconds = SecondsSince(start);
  // The walk's end feeds the result, so that it cannot be left out.
  return seconds * 1e9 / static_cast<double>(steps) + static_cast<double>(at % 2) * 1e-12;
}

double FirstTouchMillisecondsPerMegabyte(std::size_t bytes) {
  char* block = static_cast<char*>(std::malloc(bytes));
  if (block == nullptr) return -1;
  const Clock::time_point start = Clock::now();
  for (std::size_t at = 0; at < bytes; at += kPage) block[at] = 1;
  const double seconds = SecondsSince(start);
  volatile char sink = block[bytes / 2];
  static_cast<void>(sink);
  std::free(block);
  return seconds * 1e3 / (static_cast<double>(bytes) / 1e6);
}

}  // namespace bench
