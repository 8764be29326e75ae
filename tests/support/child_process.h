// Running a piece of a test in a forked child process, for behaviour that
// a process settles once (such as the key table, read at its first need),
// so that each child starts from a process that has not settled it yet.
#ifndef PROFILE_HANDLER_TESTS_SUPPORT_CHILD_PROCESS_H_
#define PROFILE_HANDLER_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace testing_support {

// Runs body in a child process and returns what it returned, or why the
// child failed to return anything. Empty means every check passed.
inline std::string RunInChildProcess(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(channel[0]);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& error) {
      report = std::string("exception: ") + error.what();
    }
    for (std::size_t sent = 0; sent < report.size();) {
      const ssize_t n = write(channel[1], report.data() + sent, report.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "child process did not finish normally";
  return report;
}

}  // namespace testing_support

#endif  // PROFILE_HANDLER_TESTS_SUPPORT_CHILD_PROCESS_H_
