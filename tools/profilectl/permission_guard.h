// Gives a profile back the permission bits it had when the command found
// it. The module's Open adds the owner's write permission to a file that
// lacks it (and a save keeps the bits it finds); the guard takes that
// permission away again when it is done, also when SIGHUP, SIGINT, SIGQUIT
// or SIGTERM ends the program first. The signal handler only calls chmod
// with the path and bits set aside beforehand, then ends the program by
// the same signal, which the default action then takes.
//
// On Windows the guard gives back the read-only, hidden and system
// attributes instead, which the module's Open clears, and a console
// control handler (Ctrl+C, Ctrl+Break, a closed console window) does so
// before the program ends.
//
// One guard at a time per process: the program works on one profile.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_PERMISSION_GUARD_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_PERMISSION_GUARD_H_

#include <filesystem>
#include <string>

namespace profilectl {

class PermissionGuard {
 public:
  // Takes charge of the file at path, found with the bits `found`; for a
  // file the owner may write already there is nothing to give back. (On
  // Windows the attributes are read from the file itself, `found` aside.)
  PermissionGuard(const std::string& path, std::filesystem::perms found);
  // Restore().
  ~PermissionGuard();
  PermissionGuard(const PermissionGuard&) = delete;
  PermissionGuard& operator=(const PermissionGuard&) = delete;

  // Puts the bits back now (as far as the system lets it: the command has
  // succeeded or failed by then) and lets go of the file.
  void Restore();

 private:
  std::string path_;
#ifdef _WIN32
  unsigned long foundAttributes_;
#else
  std::filesystem::perms found_;
#endif
  bool armed_;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_PERMISSION_GUARD_H_
