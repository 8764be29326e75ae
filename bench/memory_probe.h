// MemoryProbe: what memory costs on the machine the benchmark runs on, so
// that a report's figures can be read against it. A lookup in an index
// larger than the caches waits for at least one dependent load, and a
// load or a save that takes memory fresh from the system pays for its
// first touch, which some virtual machines make dear.
#ifndef PROFILE_HANDLER_BENCH_MEMORY_PROBE_H_
#define PROFILE_HANDLER_BENCH_MEMORY_PROBE_H_

#include <cstddef>

namespace bench {

// Nanoseconds a load takes whose address comes from the load before it,
// over cache lines of a `bytes` block in random order; -1 without memory.
double DependentLoadNanoseconds(std::size_t bytes);

// Milliseconds a MB that writing a byte into every page of a `bytes`
// block fresh from the allocator takes; -1 without memory.
double FirstTouchMillisecondsPerMegabyte(std::size_t bytes);

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_MEMORY_PROBE_H_
