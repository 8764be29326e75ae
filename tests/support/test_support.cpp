#include "support/test_support.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "profile-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission first so that tests may leave read-only files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

ModuleHost::ModuleHost(const char* modulePath) {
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

HostedHandler::HostedHandler(const ModuleHost& host) : host_(host) {
  if (!host.queryVorlaInterface(ObjectTypeProfile, &handler_) || handler_ == nullptr) {
    throw std::runtime_error("cannot create a handler");
  }
}

HostedHandler::~HostedHandler() { host_.killInterface(ObjectTypeProfile, handler_); }

}  // namespace testing_support
