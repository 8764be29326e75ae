// ProfileLock on POSIX systems: record locks of the open file description
// (F_OFD_SETLK), tried again every few milliseconds until they are had or
// the deadline passes. Two ranges are locked:
// - the content, bytes 0 to 2^62, which an edit locks for writing and a
//   read for reading, so that an edit excludes every other command;
// - the turn byte at 2^62, beyond the end of any profile, by which reads
//   take turns. A read may not take a write lock on a file it may only
//   read, so it read-locks the turn byte and goes ahead only when no other
//   process holds a lock there; when another does, it lets go and tries
//   again after a while of its own choosing, so that two reads that met
//   do not meet again.
#include "profile_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "tool_error.h"

namespace profilectl {
namespace {

constexpr off_t kTurnByte = off_t{1} << 62;
constexpr std::chrono::milliseconds kRetryInterval{5};

// Non-blocking and without taking a controlling terminal, in case the path
// no longer names the regular file it did when it was checked: a FIFO
// would wait for its other end.
int OpenForLocking(const std::string& path, ProfileLock::Kind kind) {
  const int access = kind == ProfileLock::Kind::kEdit ? O_RDWR : O_RDONLY;
  const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) throw ToolError(kExitNotFound, path + ": no such file");
    throw ToolError(kExitUsageOrIo, path + ": cannot be opened: " + std::strerror(error));
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw ToolError(kExitUsageOrIo, path + ": is not a regular file");
  }
  return fd;
}

struct flock Range(short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

// Sets (or, with F_UNLCK, clears) a lock; false while another holds a
// lock that excludes it.
bool SetLock(int fd, short type, off_t start, off_t length, const std::string& path) {
  struct flock range = Range(type, start, length);
  if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return true;
  const int error = errno;
  if (error == EAGAIN || error == EACCES) return false;
  throw ToolError(kExitUsageOrIo, path + ": cannot be locked: " + std::strerror(error));
}

// True when this read has the turn.
bool TakeTurn(int fd, const std::string& path) {
  if (!SetLock(fd, F_RDLCK, kTurnByte, 1, path)) return false;
  // Asking about a write lock finds every other process's lock there.
  struct flock other = Range(F_WRLCK, kTurnByte, 1);
  if (::fcntl(fd, F_OFD_GETLK, &other) == 0 && other.l_type == F_UNLCK) return true;
  SetLock(fd, F_UNLCK, kTurnByte, 1, path);
  return false;
}

// True when path still names the file open as fd: a save by the holder
// that went before renames a new file over the one that was locked.
bool StillNamedBy(int fd, const std::string& path) {
  struct stat locked;
  struct stat named;
  return ::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
         locked.st_ino == named.st_ino;
}

}  // namespace

ProfileLock::ProfileLock(std::string path, Kind kind) : path_(std::move(path)), kind_(kind) {}

ProfileLock::~ProfileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the description releases its locks
}

bool ProfileLock::Acquire(std::chrono::steady_clock::time_point deadline) {
  const bool edit = kind_ == Kind::kEdit;
  std::minstd_rand random(static_cast<unsigned>(::getpid()));
  std::uniform_int_distribution<int> extraWait(0, static_cast<int>(kRetryInterval.count()));
  while (true) {
    const int fd = OpenForLocking(path_, kind_);
    bool locked = false;
    try {
      bool turn = edit;  // an edit's write lock excludes all others alone
      while (true) {
        if (!turn) turn = TakeTurn(fd, path_);
        locked = turn && SetLock(fd, edit ? F_WRLCK : F_RDLCK, 0, kTurnByte, path_);
        if (locked || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kRetryInterval + std::chrono::milliseconds(extraWait(random)));
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (locked && StillNamedBy(fd, path_)) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
    if (!locked || std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace profilectl
