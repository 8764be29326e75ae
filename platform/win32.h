// The Windows functions the module uses, under their Windows names.
//
// On Windows these are the real functions of kernel32 and user32, except
// (platform/win32_windows.cpp) that CreateFileA opens disk files only, a
// device name such as NUL or CON failing with ERROR_ACCESS_DENIED, and that
// CreateFileA, MoveFileExA and DeleteFileA also take paths of MAX_PATH
// characters or more. On other systems this header declares a small
// stand-in with the same contracts as far as the module relies on them:
//   - CreateFileA with share mode 0 holds an exclusive lock on the file for
//     as long as the handle is open, so a second open of a held file (from
//     this process or another) fails with ERROR_SHARING_VIOLATION; other
//     share modes take no lock;
//   - only regular files open, and opening never waits (a FIFO fails at
//     once); a folder fails with ERROR_ACCESS_DENIED;
//   - SetFileAttributesA(FILE_ATTRIBUTE_NORMAL) gives the owner write
//     permission and changes nothing else;
//   - CreateFileA with a template handle gives a created file the
//     template's owner and group where the process may set them (else the
//     group alone, where it may), and the template's permission bits;
//   - MoveFileExA replaces the target atomically (rename); with
//     MOVEFILE_WRITE_THROUGH it also flushes the folder entry to disk;
//   - DeleteFileA fails with ERROR_SHARING_VIOLATION on a file that a
//     handle holds with share mode 0, and holds the file so itself while
//     it removes it; a file it cannot open for reading (a symbolic link,
//     one without read permission) it removes unchecked;
//   - FindFirstFileA takes a folder, ending in a separator or empty for the
//     working folder, followed by '*', and lists every entry of the folder,
//     "." and ".." included; WIN32_FIND_DATAA holds only cFileName;
//   - lstrcmpiA folds A-Z onto a-z and compares bytes otherwise.
// Beside them, under a name of its own on every system:
//   - AllocateFileSpace asks the file system for `bytes` of room in a file
//     before they are written, without changing the file's size (Windows:
//     its allocation size; Linux: fallocate keeping the size), so that a
//     large write does not allocate the file block by block as it goes
//     (on ext4 that makes a 15 MB write take 40 ms instead of 2). It is a
//     hint: a failure changes nothing and the write goes on without it.
#ifndef PROFILE_HANDLER_PLATFORM_WIN32_H_
#define PROFILE_HANDLER_PLATFORM_WIN32_H_

#include <cstdint>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// windows.h spells the constants below as macros, which cannot be named
// as platform::GENERIC_READ. Their values are kept under other names, the
// macros are removed, and the constants come back as typed values in
// namespace platform, so that the module says platform::X on every system.
// A file that includes this header uses these names only so qualified.
namespace platform::native {
inline HANDLE const kInvalidHandleValue = INVALID_HANDLE_VALUE;
constexpr DWORD kInvalidFileSize = INVALID_FILE_SIZE;
constexpr DWORD kGenericRead = GENERIC_READ;
constexpr DWORD kGenericWrite = GENERIC_WRITE;
constexpr DWORD kCreateNew = CREATE_NEW;
constexpr DWORD kCreateAlways = CREATE_ALWAYS;
constexpr DWORD kOpenExisting = OPEN_EXISTING;
constexpr DWORD kOpenAlways = OPEN_ALWAYS;
constexpr DWORD kFileAttributeNormal = FILE_ATTRIBUTE_NORMAL;
constexpr DWORD kFileShareRead = FILE_SHARE_READ;
constexpr DWORD kMovefileReplaceExisting = MOVEFILE_REPLACE_EXISTING;
constexpr DWORD kMovefileWriteThrough = MOVEFILE_WRITE_THROUGH;
constexpr DWORD kErrorSuccess = ERROR_SUCCESS;
constexpr DWORD kErrorFileNotFound = ERROR_FILE_NOT_FOUND;
constexpr DWORD kErrorPathNotFound = ERROR_PATH_NOT_FOUND;
constexpr DWORD kErrorAccessDenied = ERROR_ACCESS_DENIED;
constexpr DWORD kErrorInvalidHandle = ERROR_INVALID_HANDLE;
constexpr DWORD kErrorNotEnoughMemory = ERROR_NOT_ENOUGH_MEMORY;
constexpr DWORD kErrorNoMoreFiles = ERROR_NO_MORE_FILES;
constexpr DWORD kErrorWriteFault = ERROR_WRITE_FAULT;
constexpr DWORD kErrorReadFault = ERROR_READ_FAULT;
constexpr DWORD kErrorSharingViolation = ERROR_SHARING_VIOLATION;
constexpr DWORD kErrorFileExists = ERROR_FILE_EXISTS;
constexpr DWORD kErrorDiskFull = ERROR_DISK_FULL;
constexpr DWORD kErrorFilenameExcedRange = ERROR_FILENAME_EXCED_RANGE;
}  // namespace platform::native

#undef INVALID_HANDLE_VALUE
#undef INVALID_FILE_SIZE
#undef GENERIC_READ
#undef GENERIC_WRITE
#undef CREATE_NEW
#undef CREATE_ALWAYS
#undef OPEN_EXISTING
#undef OPEN_ALWAYS
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_SHARE_READ
#undef MOVEFILE_REPLACE_EXISTING
#undef MOVEFILE_WRITE_THROUGH
#undef ERROR_SUCCESS
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_NO_MORE_FILES
#undef ERROR_WRITE_FAULT
#undef ERROR_READ_FAULT
#undef ERROR_SHARING_VIOLATION
#undef ERROR_FILE_EXISTS
#undef ERROR_DISK_FULL
#undef ERROR_FILENAME_EXCED_RANGE

namespace platform {
using ::BOOL;
using ::DWORD;
using ::HANDLE;
using ::WIN32_FIND_DATAA;
using ::CloseHandle;
using ::FindClose;
using ::FindFirstFileA;
using ::FindNextFileA;
using ::FlushFileBuffers;
using ::GetFileSize;
using ::GetLastError;
using ::lstrcmpiA;
using ::ReadFile;
using ::SetFileAttributesA;
using ::WriteFile;

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* securityAttributes,
                   DWORD creation, DWORD attributes, HANDLE templateFile);
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);
BOOL DeleteFileA(const char* path);
BOOL AllocateFileSpace(HANDLE file, std::uint64_t bytes);

inline HANDLE const INVALID_HANDLE_VALUE = native::kInvalidHandleValue;
constexpr DWORD INVALID_FILE_SIZE = native::kInvalidFileSize;
constexpr DWORD GENERIC_READ = native::kGenericRead;
constexpr DWORD GENERIC_WRITE = native::kGenericWrite;
constexpr DWORD CREATE_NEW = native::kCreateNew;
constexpr DWORD CREATE_ALWAYS = native::kCreateAlways;
constexpr DWORD OPEN_EXISTING = native::kOpenExisting;
constexpr DWORD OPEN_ALWAYS = native::kOpenAlways;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = native::kFileAttributeNormal;
constexpr DWORD FILE_SHARE_READ = native::kFileShareRead;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = native::kMovefileReplaceExisting;
constexpr DWORD MOVEFILE_WRITE_THROUGH = native::kMovefileWriteThrough;
constexpr DWORD ERROR_SUCCESS = native::kErrorSuccess;
constexpr DWORD ERROR_FILE_NOT_FOUND = native::kErrorFileNotFound;
constexpr DWORD ERROR_PATH_NOT_FOUND = native::kErrorPathNotFound;
constexpr DWORD ERROR_ACCESS_DENIED = native::kErrorAccessDenied;
constexpr DWORD ERROR_INVALID_HANDLE = native::kErrorInvalidHandle;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = native::kErrorNotEnoughMemory;
constexpr DWORD ERROR_NO_MORE_FILES = native::kErrorNoMoreFiles;
constexpr DWORD ERROR_WRITE_FAULT = native::kErrorWriteFault;
constexpr DWORD ERROR_READ_FAULT = native::kErrorReadFault;
constexpr DWORD ERROR_SHARING_VIOLATION = native::kErrorSharingViolation;
constexpr DWORD ERROR_FILE_EXISTS = native::kErrorFileExists;
constexpr DWORD ERROR_DISK_FULL = native::kErrorDiskFull;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = native::kErrorFilenameExcedRange;
}  // namespace platform

#else  // !_WIN32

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

constexpr DWORD FILE_SHARE_READ = 0x1;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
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
BOOL AllocateFileSpace(HANDLE file, std::uint64_t bytes);

// A folder entry as FindFirstFileA and FindNextFileA report it.
struct WIN32_FIND_DATAA {
  char cFileName[260];
};
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE search);

DWORD GetLastError();
int lstrcmpiA(const char* a, const char* b);

}  // namespace platform

#endif  // _WIN32

#endif  // PROFILE_HANDLER_PLATFORM_WIN32_H_
