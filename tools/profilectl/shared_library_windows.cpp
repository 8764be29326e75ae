// SharedLibrary on Windows: LoadLibraryA, GetProcAddress and the program's
// own path from GetModuleFileNameA.
#include "shared_library.h"

#include <windows.h>

#include <cstdlib>

#include "tool_error.h"
#include "windows_error.h"

namespace profilectl {

SharedLibrary::SharedLibrary(const std::string& path) : handle_(::LoadLibraryA(path.c_str())) {
  if (handle_ == nullptr) {
    throw ToolError(kExitUsageOrIo, path + ": cannot load the module: " + WindowsErrorText(::GetLastError()));
  }
}

SharedLibrary::~SharedLibrary() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

void* SharedLibrary::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string DefaultModulePath() {
  const std::string name = PROFILECTL_MODULE_FILE;
  char program[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, program, sizeof program);
  // A name that did not fit is cut short: no folder to look in then.
  if (length == 0 || length >= sizeof program) return name;
  // Plain string work on the ANSI path, which the module's own file
  // functions take as it is.
  std::string folder(program, length);
  folder.erase(folder.find_last_of("\\/") + 1);
  const std::string beside = folder + name;  // the build tree, the release zip
  if (::GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
  std::string installed = folder + PROFILECTL_INSTALLED_MODULE_DIR + "\\" + name;
  for (char& c : installed) {
    if (c == '/') c = '\\';
  }
  return installed;
}

void SetLibraryEnvironment(const std::string& name, const std::string& value) {
  // The C runtime's copy, which the module's getenv reads: the DLL and
  // the program share msvcrt.dll.
  ::_putenv_s(name.c_str(), value.c_str());
}

}  // namespace profilectl
