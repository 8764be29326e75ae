// ReadBoundedInput on Windows: ReadFile on the standard input handle or
// the opened file, one byte past the bound at most. The handle is read
// as it is, so no text-mode translation changes a byte.
#include "bounded_input.h"

#include <windows.h>

#include "tool_error.h"
#include "windows_error.h"

namespace profilectl {

std::string InputName(const std::string& source) { return source == "-" ? "standard input" : source; }

std::string ReadBoundedInput(const std::string& source) {
  const std::string name = InputName(source);
  const bool standardInput = source == "-";
  HANDLE input = INVALID_HANDLE_VALUE;
  if (standardInput) {
    input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
      throw ToolError(kExitUsageOrIo, name + ": cannot be read: the program has none");
    }
  } else {
    const DWORD attributes = ::GetFileAttributesA(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw ToolError(kExitUsageOrIo, name + ": cannot be read: is a folder");
    }
    input = ::CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        throw ToolError(kExitNotFound, name + ": no such file");
      }
      throw ToolError(kExitUsageOrIo, name + ": cannot be read: " + WindowsErrorText(error));
    }
  }
  std::string bytes;
  DWORD error = 0;
  char chunk[1 << 16];
  while (bytes.size() <= kLongestInput) {
    DWORD got = 0;
    if (!::ReadFile(input, chunk, sizeof chunk, &got, nullptr)) {
      // The writer of a pipe closing its end is the end of the input.
      const DWORD failure = ::GetLastError();
      if (failure != ERROR_BROKEN_PIPE) error = failure;
      break;
    }
    if (got == 0) break;
    bytes.append(chunk, got);
  }
  if (!standardInput) ::CloseHandle(input);
  if (error != 0) throw ToolError(kExitUsageOrIo, name + ": cannot be read: " + WindowsErrorText(error));
  if (bytes.size() > kLongestInput) {
    throw ToolError(kExitUsageOrIo, name + ": too large: profilectl reads at most " + std::to_string(kLongestInput) +
                                        " bytes (64 MiB) from it");
  }
  return bytes;
}

}  // namespace profilectl
