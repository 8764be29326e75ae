// PermissionGuard on POSIX systems: chmod(2), and sigaction(2) handlers
// for the signals that end a program unless it catches them.
#include "permission_guard.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <system_error>

namespace profilectl {
namespace fs = std::filesystem;
namespace {

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// What the handler gives back, set aside before it is armed, as a handler
// may neither allocate nor take locks.
char pendingPath[4096];
mode_t pendingMode = 0;
volatile std::sig_atomic_t pendingArmed = 0;

extern "C" void RestoreAndEnd(int signal) {
  if (pendingArmed != 0) ::chmod(pendingPath, pendingMode);
  // SA_RESETHAND has put the default action back: the signal, raised
  // again, ends the program as it would have without the handler.
  ::raise(signal);
}

void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = RestoreAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESETHAND;
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    // A signal the program was started with ignored (as by nohup) stays ignored.
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

}  // namespace

PermissionGuard::PermissionGuard(const std::string& path, fs::perms found)
    : path_(path), found_(found), armed_((found & fs::perms::owner_write) == fs::perms::none) {
  if (!armed_ || path.size() >= sizeof pendingPath) return;
  InstallHandlersOnce();
  pendingArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  pendingMode = static_cast<mode_t>(found) & 07777;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pendingArmed = 1;
}

PermissionGuard::~PermissionGuard() { Restore(); }

void PermissionGuard::Restore() {
  if (!armed_) return;
  std::error_code error;
  fs::permissions(path_, found_, error);
  // Disarmed only now: a signal in between restores the same bits again.
  pendingArmed = 0;
  armed_ = false;
}

}  // namespace profilectl
