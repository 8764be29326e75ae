// The benchmark's system calls on Windows: CreateProcessA with a pipe for
// standard output, GetProcessMemoryInfo, FlushFileBuffers, the processor's
// name from the registry; the module is the DLL beside the program, loaded
// with LoadLibraryA as a host loads it.
#include "bench/bench_system.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <thread>

namespace bench {
namespace {

std::string ProgramPath() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit is cut and reported with the full buffer size, so only a smaller
  // length is a whole path.
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

// One argument as the C runtime splits a command line back into argv:
// quoted, with the backslashes before a quote (or the closing one)
// doubled and the quote escaped.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes matter only before a quote. For a\"b the one counted becomes 2 * 1 + 1 = 3, then
    // the quote follows; before another character the count is written unchanged.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

PROCESS_MEMORY_COUNTERS MemoryCounters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // A cb of 0 marks the failure for the two callers, which then return -1.
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) counters.cb = 0;
  return counters;
}

}  // namespace

std::string RunChild(const std::vector<std::string>& arguments) {
  const std::string program = ProgramPath();
  // The program comes first because the child's runtime takes the first item as argv[0].
  std::string commandLine = Quoted(program);
  for (const std::string& argument : arguments) commandLine += " " + Quoted(argument);

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return {};
  // Both ends were created inheritable, but the child is to get only the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  std::fflush(stdout);
  std::fflush(stderr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &child);
  // The child now holds its own copy. ReadFile ends with a broken pipe only when the last write
  // handle is gone, so keeping this one would hang the loop below.
  CloseHandle(writeEnd);
  std::string output;
  if (started) {
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
  }
  CloseHandle(readEnd);
  if (!started) return {};
  // The output has been read to its end by now, so the child cannot be stuck on a full pipe while
  // this waits.
  WaitForSingleObject(child.hProcess, INFINITE);
  // Starts as a failure, so that an exit code that cannot be fetched also gives an empty result.
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  return status == 0 ? output : std::string();
}

long ResidentKilobytes() {
  const PROCESS_MEMORY_COUNTERS counters = MemoryCounters();
  return counters.cb != 0 ? static_cast<long>(counters.WorkingSetSize / 1024) : -1;
}

long PeakResidentKilobytes() {
  const PROCESS_MEMORY_COUNTERS counters = MemoryCounters();
  return counters.cb != 0 ? static_cast<long>(counters.PeakWorkingSetSize / 1024) : -1;
}

std::string TemporaryPath(const std::string& name) {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  // GetTempPathA ends its path with a backslash, so the name is appended directly. If it fails or
  // the path does not fit, the current folder is used.
  const std::string base = length > 0 && length < sizeof folder ? std::string(folder, length) : std::string(".\\");
  return base + "profile_bench_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

bool FlushToDisk(const std::string& path) {
  // FlushFileBuffers needs a handle with write access. OPEN_EXISTING makes a missing file a
  // failure instead of creating it, and the sharing flags admit other open handles.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  return CloseHandle(file) != 0 && flushed;
}

std::string Machine() {
  char name[256] = "unknown processor";
  DWORD size = sizeof name;
  // RegGetValueA takes the buffer's size in bytes through size and terminates the string it
  // returns, so name can be used as a C string.
  RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString",
               RRF_RT_REG_SZ, nullptr, name, &size);
  return std::string(name) + ", " + std::to_string(std::thread::hardware_concurrency()) + " hardware threads";
}

const ModuleExports& Module() {
  // Runs once, at the first call. The DLL is not freed afterwards, which keeps the two function
  // pointers valid for the rest of the process.
  static const ModuleExports exports = [] {
    ModuleExports found;
    std::string path = ProgramPath();
    // Keeps the folder with its last separator: C:\bench\run.exe becomes C:\bench\, ready for the
    // DLL's name.
    path.erase(path.find_last_of("\\/") + 1);
    const HMODULE dll = LoadLibraryA((path + "profile_handler.dll").c_str());
    if (dll == nullptr) return found;
    // GetProcAddress gives every export as a FARPROC.
    found.create = reinterpret_cast<QueryVorlaInterfaceFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "QueryVorlaInterface")));
    found.destroy =
        reinterpret_cast<KillInterfaceFn>(reinterpret_cast<void*>(GetProcAddress(dll, "KillInterface")));
    return found;
  }();
  return exports;
}

}  // namespace bench
