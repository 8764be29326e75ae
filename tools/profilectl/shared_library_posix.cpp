// SharedLibrary on POSIX systems: dlopen, dlsym, /proc/self/exe and setenv.
#include "shared_library.h"

#include <dlfcn.h>
#include <stdlib.h>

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
  const std::string name = PROFILECTL_MODULE_FILE;
  std::error_code error;
  // The program's own file with every symbolic link resolved, so that a
  // link to profilectl elsewhere still finds the module of its installation.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "./" + name;
  const std::filesystem::path beside = program.parent_path() / name;  // the build tree
  if (std::filesystem::exists(beside, error)) return beside.string();
  return (program.parent_path() / PROFILECTL_INSTALLED_MODULE_DIR / name).lexically_normal().string();
}

void SetLibraryEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace profilectl
