// The lock that keeps profilectl commands on one profile from running
// into each other. One command at a time holds it: an edit from before it
// loads the file until after it has saved it and given back its permission
// bits, so that no edit is lost to another's save; a read while it loads
// the file, so that the bits it finds are not those that another command's
// load has changed for the time being.
//
// It is made of advisory record locks of the open file description (fcntl
// F_OFD_SETLK) on the profile itself. The module's own opens take flock(2)
// locks, which such record locks do not meet, so holding this lock never
// makes the module's Open or Save fail, and another program holding the
// file still makes Save fail as it would without profilectl. A save
// replaces the file by renaming a new one over it; a lock won on a file
// that has since been replaced is given up and taken on the new one.
//
// On Windows the module opens the profile with share mode 0, so profilectl
// must hold no handle on it while the module works. The lock is a named
// mutex instead, of the session (Local\), named after the file's full
// path as the module opens it (long form, lower-cased), so that every
// profilectl of the session that names the file by any relative or short
// path meets the same mutex. An edit and a read lock it alike: one command
// at a time. A process that ends holding it releases it.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_LOCK_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_LOCK_H_

#include <chrono>
#include <string>

namespace profilectl {

class ProfileLock {
 public:
  // An edit locks with write access, a read with read access alone.
  enum class Kind { kRead, kEdit };

  // A lock for that kind of command on the profile at path, not yet taken.
  ProfileLock(std::string path, Kind kind);
  // Releases the lock if it was taken.
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // Takes the lock, waiting while another process holds it. False when it
  // is still held at the deadline. Throws ToolError naming the file: not
  // found, or usage or I/O when it is no regular file or cannot be opened
  // (an edit needs write access) or locked at all.
  bool Acquire(std::chrono::steady_clock::time_point deadline);

 private:
  std::string path_;
  Kind kind_;
#ifdef _WIN32
  void* mutex_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_LOCK_H_
