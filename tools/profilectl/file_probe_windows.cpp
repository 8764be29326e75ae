// File checks on Windows: the read-only attribute, and trial opens with
// CreateFileA. The module's own opens of a profile share nothing (share
// mode 0), so an open that shares everything fails with a sharing
// violation exactly while some handle holds the file that way.
#include "file_probe.h"

#include <windows.h>

#include <atomic>

#include "windows_error.h"

namespace profilectl {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder part of path, with its final separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace

bool MayWrite(const std::string& path) {
  // The read-only attribute alone. Whatever reads the access list opens
  // the file, and any open of it, however brief, can make a module's open
  // without sharing fail meanwhile, in another profilectl or in any host.
  // A file that its access list keeps from being written fails the save.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool MayCreateBeside(const std::string& path) {
  // A file of a name no one else uses, gone again when it is closed.
  static std::atomic<unsigned> probes{0};
  const std::string probe = FolderOf(path) + "profilectl-" + std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(probes++) + ".probe";
  const HANDLE file = ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_EXISTS;
  ::CloseHandle(file);
  return true;
}

bool HeldByAnother(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

int CreateEmptyFile(const std::string& path) {
  // CREATE_NEW fails on any name that is there, a dangling link included.
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrnoOf(::GetLastError());
  ::CloseHandle(file);
  return 0;
}

}  // namespace profilectl
