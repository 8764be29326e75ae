// The one way a profilectl command fails: an exit code and a one-line
// message that names the file and the reason. Thrown inside the tool only
// (never through the module) and turned into output by main.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_TOOL_ERROR_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_TOOL_ERROR_H_

#include <functional>
#include <stdexcept>
#include <string>

namespace profilectl {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitNotFound = 1,    // file, section or key not there
  kExitUsageOrIo = 2,   // bad arguments, unreadable or unwritable file, value not of the type asked
  kExitNotAProfile = 3, // a read found binary data where a profile's text should be
};

class ToolError : public std::runtime_error {
 public:
  ToolError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

// The other way a command speaks to its user: one line on stderr that
// leaves the exit code as it is.
using Warn = std::function<void(const std::string& message)>;

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_TOOL_ERROR_H_
