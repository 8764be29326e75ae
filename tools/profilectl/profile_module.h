// The profile-handler module as a host sees it: loaded from its file, its
// three exports found by name, and handlers made and destroyed through
// them. Everything else goes through a handler's interface table.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_MODULE_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_MODULE_H_

#include <string>

#include <profile_handler.h>

#include "shared_library.h"

namespace profilectl {

// One handler, destroyed (without saving) with this object.
class Handler {
 public:
  Handler(ProfileHandler* handler, KillInterfaceFn destroy) : handler_(handler), destroy_(destroy) {}
  ~Handler() { destroy_(ObjectTypeProfile, handler_); }
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  ProfileHandler* get() const { return handler_; }
  const ProfileHandlerInterface* operator->() const { return handler_->vtable; }

 private:
  ProfileHandler* handler_;
  KillInterfaceFn destroy_;
};

class ProfileModule {
 public:
  // Loads the module; throws ToolError (usage or I/O) when the file cannot
  // be loaded, lacks an export, or offers no profile handlers.
  explicit ProfileModule(const std::string& path);

  // A new handler; throws ToolError when the module cannot make one.
  Handler CreateHandler() const;

 private:
  std::string path_;
  SharedLibrary library_;
  QueryVorlaInterfaceFn create_ = nullptr;
  KillInterfaceFn destroy_ = nullptr;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_MODULE_H_
