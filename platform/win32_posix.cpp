// POSIX stand-in for the Windows file functions declared in win32.h.
#ifndef _WIN32

#include "platform/win32.h"
#include "text/ascii.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault_injection.h"

namespace platform {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

BOOL Fail(DWORD error) {
  lastError = error;
  return 0;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    default: return ERROR_ACCESS_DENIED;
  }
}

int ToFd(HANDLE file) { return static_cast<int>(reinterpret_cast<std::intptr_t>(file)); }
HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }
bool IsValid(HANDLE file) { return file != INVALID_HANDLE_VALUE && ToFd(file) >= 0; }

std::string FolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, slash);
}

}  // namespace

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  if (fault::Fire()) return Fail(ERROR_ACCESS_DENIED);
  if (path == nullptr || *path == '\0') return Fail(ERROR_PATH_NOT_FOUND);
  struct stat info;
  if (::stat(path, &info) != 0) return Fail(ErrorFromErrno(errno));
  if (attributes == FILE_ATTRIBUTE_NORMAL && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    if (::chmod(path, (info.st_mode & 07777) | S_IWUSR) != 0) return Fail(ErrorFromErrno(errno));
  }
  return 1;
}

HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, void* /*securityAttributes*/,
                   DWORD creation, DWORD /*attributes*/, HANDLE templateFile) {
  if (fault::Fire()) {
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  if (path == nullptr || *path == '\0') {
    lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC | O_NOCTTY;
  const bool wantRead = (access & GENERIC_READ) != 0;
  const bool wantWrite = (access & GENERIC_WRITE) != 0;
  flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:  // emptied below, once the lock is held
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case OPEN_EXISTING: break;
    default: lastError = ERROR_ACCESS_DENIED; return INVALID_HANDLE_VALUE;
  }
  mode_t mode = 0666;
  struct stat templateInfo;
  const bool hasTemplate = templateFile != nullptr && IsValid(templateFile) && ::fstat(ToFd(templateFile), &templateInfo) == 0;
  if (hasTemplate) mode = templateInfo.st_mode & 07777;
  // Non-blocking until the file is known to be regular: opening a FIFO
  // would otherwise wait, possibly for ever, for its other end.
  const int fd = ::open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) {
    lastError = ErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  auto fail = [fd](DWORD error) {
    ::close(fd);
    lastError = error;
    return INVALID_HANDLE_VALUE;
  };
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(ErrorFromErrno(errno));
  if (!S_ISREG(info.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return fail(ErrorFromErrno(errno));
  if (shareMode == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(ERROR_SHARING_VIOLATION);
  if ((flags & O_EXCL) != 0 && hasTemplate) {
    // A replacement keeps the template's owner and group where this process
    // may set them, else its group where it may; neither is an error. The
    // bits come after, since a change of owner may clear the set-ID bits,
    // and the umask may have cut others.
    if (::fchown(fd, templateInfo.st_uid, templateInfo.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), templateInfo.st_gid) != 0) {
      // The file stays the process's own, as any new file is.
    }
    ::fchmod(fd, mode);
  }
  if (creation == CREATE_ALWAYS && ::ftruncate(fd, 0) != 0) return fail(ErrorFromErrno(errno));
  lastError = ERROR_SUCCESS;
  return ToHandle(fd);
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  if (fault::Fire()) {
    lastError = ERROR_READ_FAULT;
    return INVALID_FILE_SIZE;
  }
  struct stat info;
  if (!IsValid(file) || ::fstat(ToFd(file), &info) != 0) {
    lastError = ERROR_INVALID_HANDLE;
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  lastError = ERROR_SUCCESS;
  return static_cast<DWORD>(size);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* /*overlapped*/) {
  // An injected failure comes after half the bytes, as a read that fails part-way.
  const bool injected = fault::Fire();
  if (injected) toRead /= 2;
  if (read != nullptr) *read = 0;
  if (!IsValid(file)) return Fail(ERROR_INVALID_HANDLE);
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  while (done < toRead) {
    const std::size_t chunk = std::min<std::size_t>(toRead - done, SSIZE_MAX);
    const ssize_t got = ::read(ToFd(file), out + done, chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (read != nullptr) *read = done;
      return Fail(ERROR_READ_FAULT);
    }
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  if (read != nullptr) *read = done;
  if (injected) return Fail(ERROR_READ_FAULT);
  lastError = ERROR_SUCCESS;
  return 1;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* /*overlapped*/) {
  // An injected failure comes after half the bytes, as a disk that fills part-way.
  const bool injected = fault::Fire();
  if (injected) toWrite /= 2;
  if (written != nullptr) *written = 0;
  if (!IsValid(file)) return Fail(ERROR_INVALID_HANDLE);
  const auto* in = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  while (done < toWrite) {
    const std::size_t chunk = std::min<std::size_t>(toWrite - done, SSIZE_MAX);
    const ssize_t put = ::write(ToFd(file), in + done, chunk);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (written != nullptr) *written = done;
      return Fail(put < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
    }
    done += static_cast<DWORD>(put);
  }
  if (written != nullptr) *written = done;
  if (injected) return Fail(ERROR_DISK_FULL);
  lastError = ERROR_SUCCESS;
  return 1;
}

BOOL FlushFileBuffers(HANDLE file) {
  if (fault::Fire()) return Fail(ERROR_WRITE_FAULT);
  if (!IsValid(file)) return Fail(ERROR_INVALID_HANDLE);
  if (::fsync(ToFd(file)) != 0) return Fail(ERROR_WRITE_FAULT);
  return 1;
}

BOOL AllocateFileSpace(HANDLE file, std::uint64_t bytes) {
  if (!IsValid(file)) return Fail(ERROR_INVALID_HANDLE);
#ifdef FALLOC_FL_KEEP_SIZE
  if (bytes == 0 || bytes > static_cast<std::uint64_t>(INT64_MAX)) return 1;
  if (::fallocate(ToFd(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) != 0) {
    return Fail(ErrorFromErrno(errno));
  }
#else
  (void)bytes;
#endif
  return 1;
}

BOOL CloseHandle(HANDLE file) {
  const bool injected = fault::Fire();
  if (!IsValid(file)) return Fail(ERROR_INVALID_HANDLE);
  // Closing the last descriptor also releases the lock.
  if (::close(ToFd(file)) != 0 && errno != EINTR) return Fail(ERROR_WRITE_FAULT);
  // An injected failure, like close() failing on an I/O error, still releases the descriptor.
  if (injected) return Fail(ERROR_WRITE_FAULT);
  return 1;
}

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
  if (fault::Fire()) return Fail(ERROR_ACCESS_DENIED);
  if (from == nullptr || to == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0 && ::access(to, F_OK) == 0) return Fail(ERROR_FILE_EXISTS);
  // The folder is named before the rename: running out of memory for it
  // afterwards would report a failed move that has in fact been made.
  std::string folderPath;
  try {
    if ((flags & MOVEFILE_WRITE_THROUGH) != 0) folderPath = FolderOf(to);
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (::rename(from, to) != 0) return Fail(ErrorFromErrno(errno));
  if ((flags & MOVEFILE_WRITE_THROUGH) != 0) {
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  return 1;
}

BOOL DeleteFileA(const char* path) {
  if (fault::Fire()) return Fail(ERROR_ACCESS_DENIED);
  if (path == nullptr) return Fail(ERROR_PATH_NOT_FOUND);
  // Windows refuses to delete a file that a handle holds without sharing.
  // The lock that share mode 0 takes tells the same here, and is held
  // while the name goes, so that no such handle is taken meanwhile.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Fail(ERROR_SHARING_VIOLATION);
  }
  const bool removed = ::unlink(path) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!removed) return Fail(ErrorFromErrno(error));
  return 1;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
  if (fault::Fire()) {
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  const std::size_t length = pattern != nullptr ? std::strlen(pattern) : 0;
  if (length == 0 || pattern[length - 1] != '*') {
    lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  const std::string folder = length == 1 ? std::string(".") : std::string(pattern, length - 1);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    lastError = errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  if (!FindNextFileA(listing, found)) {
    ::closedir(listing);
    lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  return listing;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found) {
  if (fault::Fire()) return Fail(ERROR_READ_FAULT);
  if (search == nullptr || search == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  const dirent* entry = ::readdir(static_cast<DIR*>(search));
  if (entry == nullptr) return Fail(ERROR_NO_MORE_FILES);
  // A folder entry holds at most NAME_MAX (255) bytes, so the name fits.
  std::snprintf(found->cFileName, sizeof found->cFileName, "%s", entry->d_name);
  lastError = ERROR_SUCCESS;
  return 1;
}

BOOL FindClose(HANDLE search) {
  const bool injected = fault::Fire();
  if (search == nullptr || search == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  ::closedir(static_cast<DIR*>(search));
  // An injected failure, like closedir() failing, still releases the listing.
  if (injected) return Fail(ERROR_INVALID_HANDLE);
  return 1;
}

DWORD GetLastError() { return lastError; }

int lstrcmpiA(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return static_cast<unsigned char>(text::FoldLower(static_cast<char>(c))); };
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x != 0 && fold(*x) == fold(*y)) {
    ++x;
    ++y;
  }
  return static_cast<int>(fold(*x)) - static_cast<int>(fold(*y));
}

}  // namespace platform

#endif  // !_WIN32
