// A shared library loaded from its file, with its exports found by name.
//
// This header and its source for each system are all that know how the
// system loads libraries: dlopen (shared_library_posix.cpp) or LoadLibraryA
// (shared_library_windows.cpp).
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_SHARED_LIBRARY_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_SHARED_LIBRARY_H_

#include <string>

namespace profilectl {

class SharedLibrary {
 public:
  // Loads the library; throws ToolError (usage or I/O) naming the file and
  // the loader's reason when it cannot be loaded.
  explicit SharedLibrary(const std::string& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of an exported symbol, or null when there is none.
  void* Symbol(const char* name) const;

 private:
  void* handle_;
};

// Where the module is looked for when no path is given, under the module's
// usual file name: beside the running program (as in the build tree), else
// in the installed module folder relative to the program's real path.
std::string DefaultModulePath();

// Sets an environment variable of this process where a library loaded
// afterwards reads it with getenv.
void SetLibraryEnvironment(const std::string& name, const std::string& value);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_SHARED_LIBRARY_H_
