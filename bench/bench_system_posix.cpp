// The benchmark's system calls on POSIX systems: fork and exec of
// /proc/self/exe, /proc/self/status, fsync, /proc/cpuinfo; the module is
// linked in.
#include "bench/bench_system.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace bench {
namespace {

// A field of /proc/self/status in kB: "VmRSS" now, "VmHWM" the peak.
long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The prefix must match at the start of the line. Skipping the field and its colon leaves, for
  // "VmRSS:   1234 kB", the part strtol reads as 1234: it passes the blanks and stops at " kB".
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field) + 1, nullptr, 10);
  }
  // No such field, or no /proc to read.
  return -1;
}

}  // namespace

std::string RunChild(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> argv;
    std::string self = "profile_bench";
    argv.push_back(self.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Reached only when execv fails. The status 127 makes the parent return an empty string, and
    // _exit leaves the parent's exit handlers unrun in this copy of it.
    _exit(127);
  }
  // read reports the end only once every write end is closed, so with this one open the loop below
  // would never finish.
  close(pipeEnds[1]);
  std::string output;
  char buffer[256];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  // Waiting comes after the reading: a child with more output than the pipe holds would otherwise
  // block in its write while the parent waits for it.
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return output;
}

long ResidentKilobytes() { return StatusKilobytes("VmRSS"); }
long PeakResidentKilobytes() { return StatusKilobytes("VmHWM"); }

std::string TemporaryPath(const std::string& name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/profile_bench_" +
         std::to_string(getpid()) + "_" + name;
}

bool FlushToDisk(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return false;
  // fsync acts on the file, not on this descriptor's own writes, so a read-only one will do. The
  // close below stands first in its condition, so that it also runs after a failed flush.
  const bool flushed = fsync(file) == 0;
  return close(file) == 0 && flushed;
}

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown processor";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " hardware threads";
}

const ModuleExports& Module() {
  static const ModuleExports exports{&QueryVorlaInterface, &KillInterface};
  return exports;
}

}  // namespace bench
