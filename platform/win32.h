// The Windows functions the module uses, under their Windows names.
//
// On Windows these are the real functions of kernel32 and user32. On other
// systems this header declares a small stand-in with the same contracts as
// far as the module relies on them:
//   - CreateFileA with share mode 0 holds an exclusive lock on the file for
//     as long as the handle is open, so a second open of a held file (from
//     this process or another) fails with ERROR_SHARING_VIOLATION;
//   - only regular files open; a folder fails with ERROR_ACCESS_DENIED;
//   - SetFileAttributesA(FILE_ATTRIBUTE_NORMAL) gives the owner write
//     permission and changes nothing else;
//   - CreateFileA with a template handle gives a created file the
//     template's permission bits;
//   - MoveFileExA replaces the target atomically (rename); with
//     MOVEFILE_WRITE_THROUGH it also flushes the folder entry to disk;
//   - lstrcmpiA folds A-Z onto a-z and compares bytes otherwise.
#ifndef PROFILE_HANDLER_PLATFORM_WIN32_H_
#define PROFILE_HANDLER_PLATFORM_WIN32_H_

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {
using ::BOOL;
using ::DWORD;
using ::HANDLE;
using ::CloseHandle;
using ::CreateFileA;
using ::DeleteFileA;
using ::FlushFileBuffers;
using ::GetFileSize;
using ::GetLastError;
using ::lstrcmpiA;
using ::MoveFileExA;
using ::ReadFile;
using ::SetFileAttributesA;
using ::WriteFile;
}  // namespace platform

#else  // !_WIN32

#include <cstdint>

namespace platform {

using BOOL = int;
using DWORD = std::uint32_t;
using HANDLE = void*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

BOOL SetFileAttributesA(const char* path, DWORD attributes);
HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* securityAttributes,
                   DWORD creation, DWORD attributes, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE file);
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);
BOOL DeleteFileA(const char* path);
DWORD GetLastError();
int lstrcmpiA(const char* a, const char* b);

}  // namespace platform

#endif  // _WIN32

#endif  // PROFILE_HANDLER_PLATFORM_WIN32_H_
