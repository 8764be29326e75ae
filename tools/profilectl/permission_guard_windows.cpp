// PermissionGuard on Windows: GetFileAttributesA and SetFileAttributesA,
// and a console control handler for the events that end a console
// program. The handler runs on a thread of its own while the main thread
// goes on, so it restores what was set aside for it and lets the default
// handler end the program.
#include "permission_guard.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace profilectl {
namespace {

// The attributes that the module's Open clears and a guard gives back.
constexpr DWORD kGuarded = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// What the handler gives back, set aside before it is armed.
char pendingPath[MAX_PATH + 1];
DWORD pendingAttributes = 0;
std::atomic<bool> pendingArmed{false};

// The attributes as they are now, with the guarded ones as found.
DWORD AsFound(const char* path, DWORD found) {
  DWORD now = ::GetFileAttributesA(path);
  if (now == INVALID_FILE_ATTRIBUTES) now = 0;
  const DWORD attributes = (now & ~kGuarded & ~FILE_ATTRIBUTE_NORMAL) | (found & kGuarded);
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI RestoreBeforeTheEnd(DWORD /*event*/) {
  if (pendingArmed.exchange(false)) ::SetFileAttributesA(pendingPath, AsFound(pendingPath, pendingAttributes));
  return FALSE;  // the next handler, in the end the default one, ends the program
}

void InstallHandlerOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  ::SetConsoleCtrlHandler(RestoreBeforeTheEnd, TRUE);
}

}  // namespace

PermissionGuard::PermissionGuard(const std::string& path, std::filesystem::perms /*found*/)
    : path_(path), foundAttributes_(::GetFileAttributesA(path.c_str())), armed_(false) {
  armed_ = foundAttributes_ != INVALID_FILE_ATTRIBUTES && (foundAttributes_ & kGuarded) != 0;
  if (!armed_ || path.size() >= sizeof pendingPath) return;
  InstallHandlerOnce();
  pendingArmed = false;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pendingAttributes = foundAttributes_;
  pendingArmed = true;
}

PermissionGuard::~PermissionGuard() { Restore(); }

void PermissionGuard::Restore() {
  if (!armed_) return;
  ::SetFileAttributesA(path_.c_str(), AsFound(path_.c_str(), foundAttributes_));
  // Disarmed only now: an event in between restores the same attributes again.
  pendingArmed = false;
  armed_ = false;
}

}  // namespace profilectl
