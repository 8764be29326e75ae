// The one Windows file function the module does not take as it is.
#ifdef _WIN32

#include "platform/win32.h"

namespace platform {

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* securityAttributes, DWORD creation,
                   DWORD attributes, HANDLE templateFile) {
  HANDLE file = ::CreateFileA(path, access, shareMode, static_cast<SECURITY_ATTRIBUTES*>(securityAttributes),
                              creation, attributes, templateFile);
  // A device name (NUL, CON, COM1, with or without an extension, in any
  // folder) opens a device, whose reads may block or yield nothing and
  // whose writes vanish; a profile is a disk file or nothing.
  if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace platform

#endif  // _WIN32
