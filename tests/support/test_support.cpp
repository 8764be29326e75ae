/*
 * Gives tests a scratch folder that lives as long as its object, whole-file reads and writes, and
 * a loader that binds the three exports of a built module. The folder and loader parts exist
 * twice, for Windows and for POSIX, and _WIN32 picks one; ReadFile and WriteFile are shared.
 * Constructors throw std::runtime_error when the folder or module cannot be had, while destructors
 * clean up without reporting errors. The function pointers a ModuleHost hands out point into the
 * loaded module, so nothing obtained through them may be used after the host is gone.
 */
#include "support/test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#endif

namespace testing_support {

#ifdef _WIN32

namespace {

std::string LastErrorText(const char* what) { return std::string(what) + " failed, error " + std::to_string(GetLastError()); }

// Removes a folder and everything in it, read-only files included.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // Every listing includes these two entries; following them would recurse into the same
      // folder again or climb to its parent.
      if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
      const std::string child = folder + "\\" + entry.cFileName;
      // DeleteFileA refuses a file that is read-only, so the attribute is cleared first.
      SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &entry));
    // An open search handle keeps the folder in use, so it is closed before RemoveDirectoryA,
    // which also needs the folder to be empty by then.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// The folder of the running program, with a trailing backslash.
std::string ProgramFolder() {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A path that does not fit is cut and reported with the full buffer size, so a length of
  // MAX_PATH counts as failure too.
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error(LastErrorText("GetModuleFileNameA"));
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(MAX_PATH, base);
  if (length == 0 || length >= MAX_PATH) throw std::runtime_error(LastErrorText("GetTempPathA"));
  // CreateDirectoryA fails on an existing name, so the first success is ours.
  const unsigned seed = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = std::string(base) + "profile-test-" + std::to_string(seed + attempt);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Only a name already taken is worth another number; any other error would come back on each
    // attempt.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error(LastErrorText("CreateDirectoryA"));
}

TempDir::~TempDir() { RemoveTree(path_); }

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

ModuleHost::ModuleHost(const char* modulePath) {
  std::string path(modulePath);
  // A bare name is tied to the program's own folder, so the system's library search order has no
  // say in which module gets loaded.
  if (path.find_first_of("\\/") == std::string::npos) path = ProgramFolder() + path;
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) throw std::runtime_error(LastErrorText(("LoadLibraryA " + path).c_str()));
  module_ = module;
  getSupportedObjects = reinterpret_cast<GetSupportedObjectsFn>(Symbol("GetSupportedObjects"));
  queryVorlaInterface = reinterpret_cast<QueryVorlaInterfaceFn>(Symbol("QueryVorlaInterface"));
  killInterface = reinterpret_cast<KillInterfaceFn>(Symbol("KillInterface"));
}

ModuleHost::~ModuleHost() {
  if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

void* ModuleHost::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

#else  // !_WIN32

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "profile-test-XXXXXX").string();
  // mkdtemp creates the folder and replaces the X characters in place, so pattern holds the real
  // path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission first so that tests may leave read-only files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // The body runs before the iterator steps into a folder, so a folder regains its permissions
    // in time to be listed.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

ModuleHost::ModuleHost(const char* modulePath) {
  // RTLD_NOW makes unresolved functions fail here rather than at a later call, and RTLD_LOCAL
  // keeps the module's symbols from serving libraries loaded afterwards.
  module_ = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  getSupportedObjects = reinterpret_cast<GetSupportedObjectsFn>(Symbol("GetSupportedObjects"));
  queryVorlaInterface = reinterpret_cast<QueryVorlaInterfaceFn>(Symbol("QueryVorlaInterface"));
  killInterface = reinterpret_cast<KillInterfaceFn>(Symbol("KillInterface"));
}

ModuleHost::~ModuleHost() {
  if (module_ != nullptr) dlclose(module_);
}

void* ModuleHost::Symbol(const char* name) const { return dlsym(module_, name); }

#endif  // _WIN32

std::string ReadFile(const std::string& path) {
  // Binary mode keeps CR LF pairs and NUL bytes as they are on disk. A file that cannot be opened
  // yields an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, because writing to a stream that never opened leaves it in
  // the failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testing_support
