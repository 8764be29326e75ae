/*
 * Asks the loader which binary contains the address of ModuleDirectory itself, then cuts that
 * binary's path after its last separator.
 */
#include "platform/module_path.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

std::string ModuleDirectory() {
#ifdef _WIN32
  HMODULE self = nullptr;
  // UNCHANGED_REFCOUNT leaves the module's load count alone, so self needs no FreeLibrary.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ModuleDirectory), &self)) {
    return {};
  }
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
  // A path too long for the buffer is cut short and returns MAX_PATH, so that length counts as
  // failure.
  if (length == 0 || length >= MAX_PATH) return {};
  std::string result(path, length);
  const auto slash = result.find_last_of("\\/");
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string result(info.dli_fname);
  const auto slash = result.find_last_of('/');
#endif
  if (slash == std::string::npos) return {};
  result.resize(slash + 1);
  return result;
}

}  // namespace platform
