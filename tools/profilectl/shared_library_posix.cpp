// SharedLibrary on POSIX systems: dlopen, dlsym and /proc/self/exe.
#include "shared_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "tool_error.h"

namespace profilectl {

SharedLibrary::SharedLibrary(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw ToolError(kExitUsageOrIo, path + ": cannot load the module: " + (reason != nullptr ? reason : "unknown error"));
  }
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::Symbol(const char* name) const { return ::dlsym(handle_, name); }

std::string DefaultModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string name = "profile_handler.so";
  return error ? "./" + name : (program.parent_path() / name).string();
}

}  // namespace profilectl
