// The Windows file functions the module does not take as they are.
#ifdef _WIN32

#include "platform/win32.h"

#include <cstring>
#include <new>
#include <string>

namespace platform {
namespace {

// The ANSI file functions refuse a path of MAX_PATH characters or more.
// The module's own paths stay below that, but the temporary file a save
// writes beside a target carries a suffix, so it may not.
bool NeedsExtendedPath(const char* path) { return path != nullptr && std::strlen(path) >= MAX_PATH; }

// The same path as an extended-length wide path ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), which the wide functions take at any length;
// empty when it cannot be converted. Throws std::bad_alloc.
std::wstring ExtendedPath(const char* path) {
  const int wideLength = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (wideLength <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), wideLength) != wideLength) return {};
  // The prefix turns off the system's own clean-up of the path, so the
  // path is made absolute, with backslashes and without . and .., first.
  const DWORD fullLength = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (fullLength == 0) return {};
  std::wstring full(fullLength, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), fullLength, full.data(), nullptr);
  if (written == 0 || written >= fullLength) return {};
  full.resize(written);
  if (full.rfind(L"\\\\?\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Runs a wide call on extended forms of the paths; false with
// ERROR_FILENAME_EXCED_RANGE or ERROR_NOT_ENOUGH_MEMORY when they cannot be
// had. Nothing escapes: the callers report failure through results.
template <typename Call>
bool WithExtendedPaths(const char* first, const char* second, Call&& call) {
  try {
    const std::wstring a = ExtendedPath(first);
    const std::wstring b = second != nullptr ? ExtendedPath(second) : std::wstring();
    if (a.empty() || (second != nullptr && b.empty())) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    return call(a.c_str(), b.c_str());
  } catch (const std::bad_alloc&) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* securityAttributes, DWORD creation,
                   DWORD attributes, HANDLE templateFile) {
  auto* security = static_cast<SECURITY_ATTRIBUTES*>(securityAttributes);
  HANDLE file = native::kInvalidHandleValue;
  if (NeedsExtendedPath(path)) {
    WithExtendedPaths(path, nullptr, [&](const wchar_t* wide, const wchar_t*) {
      file = ::CreateFileW(wide, access, shareMode, security, creation, attributes, templateFile);
      return file != native::kInvalidHandleValue;
    });
  } else {
    file = ::CreateFileA(path, access, shareMode, security, creation, attributes, templateFile);
  }
  // A device name (NUL, CON, COM1, with or without an extension, in any
  // folder) opens a device, whose reads may block or yield nothing and
  // whose writes vanish; a profile is a disk file or nothing.
  if (file != native::kInvalidHandleValue && ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return native::kInvalidHandleValue;
  }
  return file;
}

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
  if (!NeedsExtendedPath(from) && !NeedsExtendedPath(to)) return ::MoveFileExA(from, to, flags);
  return WithExtendedPaths(from, to, [flags](const wchar_t* wideFrom, const wchar_t* wideTo) {
    return ::MoveFileExW(wideFrom, wideTo, flags) != 0;
  });
}

BOOL DeleteFileA(const char* path) {
  if (!NeedsExtendedPath(path)) return ::DeleteFileA(path);
  return WithExtendedPaths(path, nullptr, [](const wchar_t* wide, const wchar_t*) { return ::DeleteFileW(wide) != 0; });
}

BOOL AllocateFileSpace(HANDLE file, std::uint64_t bytes) {
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes);
  return ::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation);
}

}  // namespace platform

#endif  // _WIN32
