// What the benchmark needs of the system it runs on: child processes, the
// memory a process holds, a folder for its files, a flush to disk, the
// processor's name, and the module's exports as a host reaches them.
// bench_system_posix.cpp and bench_system_windows.cpp implement it.
#ifndef PROFILE_HANDLER_BENCH_BENCH_SYSTEM_H_
#define PROFILE_HANDLER_BENCH_BENCH_SYSTEM_H_

#include <string>
#include <vector>

#include <profile_handler.h>

namespace bench {

// Runs this program again with `arguments` and returns what it printed on
// standard output, or an empty string when it failed.
std::string RunChild(const std::vector<std::string>& arguments);

// The memory this process holds now and at its peak, in kB: the resident
// set, or on Windows the working set.
long ResidentKilobytes();
long PeakResidentKilobytes();

// A path for a file of this process named `name`, in the system's folder
// for temporary files.
std::string TemporaryPath(const std::string& name);

// True when the file's bytes are on the disk.
bool FlushToDisk(const std::string& path);

// The processor and its number of hardware threads.
std::string Machine();

// The module's exports that a host calls to make and destroy handlers:
// linked into the benchmark on POSIX systems, from the DLL beside the
// benchmark's program on Windows, as a host loads it. Null when missing.
struct ModuleExports {
  QueryVorlaInterfaceFn create = nullptr;
  KillInterfaceFn destroy = nullptr;
};
const ModuleExports& Module();

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_BENCH_SYSTEM_H_
