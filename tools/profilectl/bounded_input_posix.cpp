// ReadBoundedInput on POSIX systems: read(2) from descriptor 0 or the
// opened file, one byte past the bound at most.
#include "bounded_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace profilectl {

// Gathers the input in memory chunk by chunk, then closes a file it opened before judging the
// result, so the error paths leak no descriptor. The caller gets the complete input or a
// ToolError, never a part.
std::string InputName(const std::string& source) { return source == "-" ? "standard input" : source; }

std::string ReadBoundedInput(const std::string& source) {
  const std::string name = InputName(source);
  const bool standardInput = source == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) throw ToolError(kExitNotFound, name + ": no such file");
    throw ToolError(kExitUsageOrIo, name + ": cannot be read: " + std::strerror(error));
  }
  std::string bytes;
  int error = 0;
  char chunk[1 << 16];
  // At exactly 67108864 bytes the loop reads once more: 0 means the input just fits, while more
  // data takes the size past the bound and is rejected below.
  while (bytes.size() <= kLongestInput) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // Kept in a local because close may overwrite errno before the message is built.
    if (got < 0) error = errno;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  if (!standardInput) ::close(fd);
  if (error != 0) throw ToolError(kExitUsageOrIo, name + ": cannot be read: " + std::strerror(error));
  if (bytes.size() > kLongestInput) {
    throw ToolError(kExitUsageOrIo, name + ": too large: profilectl reads at most " + std::to_string(kLongestInput) +
                                        " bytes (64 MiB) from it");
  }
  return bytes;
}

}  // namespace profilectl
