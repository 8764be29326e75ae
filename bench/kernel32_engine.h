// kernel32's profile functions as a benchmark engine (Windows only).
#ifndef PROFILE_HANDLER_BENCH_KERNEL32_ENGINE_H_
#define PROFILE_HANDLER_BENCH_KERNEL32_ENGINE_H_

#include <memory>

#include "bench/engines.h"

namespace bench {

// What a Windows host calls without the module: GetPrivateProfileStringA
// on the file, every lookup.
std::unique_ptr<Engine> MakeKernel32Engine();

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_KERNEL32_ENGINE_H_
