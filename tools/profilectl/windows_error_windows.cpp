/*
 * Turns a Windows error code into one line of text from the system's message table, or into an
 * errno value through a fixed switch.
 */
#include "windows_error.h"

#include <windows.h>

#include <cerrno>

namespace profilectl {

std::string WindowsErrorText(unsigned long code) {
  char text[512];
  // System messages can hold inserts such as %1; with no arguments to fill them, they must be left
  // as they are.
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                        text[length - 1] == '.')) {
    --length;
  }
  // Reached with 0 when the lookup failed or when trimming left nothing.
  if (length == 0) return "error " + std::to_string(code);
  return std::string(text, length);
}

int ErrnoOf(unsigned long code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace profilectl
