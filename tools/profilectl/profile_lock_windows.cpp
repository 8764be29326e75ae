// ProfileLock on Windows: a named mutex of the session per profile, taken
// with WaitForSingleObject until the deadline. Its name is a hash of the
// full path in long form, lower-cased as the module lower-cases the path
// it opens, since mutex names may not hold backslashes and are limited in
// length.
#include "profile_lock.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "tool_error.h"
#include "windows_error.h"

namespace profilectl {
namespace {

// The full path that every spelling of the file's name comes to: absolute,
// without short (8.3) names, lower-cased.
std::string CanonicalPath(const std::string& path) {
  char full[MAX_PATH * 2];
  DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return path;
  char longForm[MAX_PATH * 2];
  const DWORD longLength = ::GetLongPathNameA(full, longForm, sizeof longForm);
  std::string canonical = longLength > 0 && longLength < sizeof longForm ? std::string(longForm, longLength)
                                                                          : std::string(full, length);
  ::CharLowerBuffA(canonical.data(), static_cast<DWORD>(canonical.size()));
  return canonical;
}

// FNV-1a, 64 bits: the name only has to tell paths apart.
std::string MutexName(const std::string& canonical) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : canonical) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  char name[64];
  std::snprintf(name, sizeof name, "Local\\profilectl-profile-%016llx-%u", static_cast<unsigned long long>(hash),
                static_cast<unsigned>(canonical.size()));
  return name;
}

}  // namespace

ProfileLock::ProfileLock(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {}

ProfileLock::~ProfileLock() {
  if (mutex_ == nullptr) return;
  ::ReleaseMutex(mutex_);
  ::CloseHandle(mutex_);
}

bool ProfileLock::Acquire(std::chrono::steady_clock::time_point deadline) {
  const DWORD attributes = ::GetFileAttributesA(path_.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      throw ToolError(kExitNotFound, path_ + ": no such file");
    }
    throw ToolError(kExitUsageOrIo, path_ + ": cannot be opened: " + WindowsErrorText(error));
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    throw ToolError(kExitUsageOrIo, path_ + ": is not a regular file");
  }
  const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, MutexName(CanonicalPath(path_)).c_str());
  if (mutex == nullptr) {
    throw ToolError(kExitUsageOrIo, path_ + ": cannot be locked: " + WindowsErrorText(::GetLastError()));
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  // WAIT_ABANDONED: the holder ended without letting go; the mutex is ours.
  switch (::WaitForSingleObject(mutex, wait)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      mutex_ = mutex;
      return true;
    case WAIT_TIMEOUT:
      ::CloseHandle(mutex);
      return false;
    default: {
      const DWORD error = ::GetLastError();
      ::CloseHandle(mutex);
      throw ToolError(kExitUsageOrIo, path_ + ": cannot be locked: " + WindowsErrorText(error));
    }
  }
}

}  // namespace profilectl
