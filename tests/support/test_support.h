// Shared test helpers: a scratch folder, whole-file reads and writes, and a
// host that loads the built module through its exports.
#ifndef PROFILE_HANDLER_TESTS_SUPPORT_TEST_SUPPORT_H_
#define PROFILE_HANDLER_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <string>

#include <profile_handler.h>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // A path inside the folder, joined with the system's own separator.
  std::string File(const std::string& name) const { return path_ + kSeparator + name; }

#ifdef _WIN32
  static constexpr char kSeparator = '\\';
#else
  static constexpr char kSeparator = '/';
#endif

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The built module, loaded as a host loads it: by file, exports by name
// (dlopen and dlsym, or LoadLibraryA and GetProcAddress on Windows, where a
// bare file name is looked for in the test program's own folder). Its
// handlers are held by TestHandler (support/test_handler.h).
class ModuleHost {
 public:
  explicit ModuleHost(const char* modulePath = PROFILE_HANDLER_MODULE_PATH);
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  void* Symbol(const char* name) const;
  GetSupportedObjectsFn getSupportedObjects = nullptr;
  QueryVorlaInterfaceFn queryVorlaInterface = nullptr;
  KillInterfaceFn killInterface = nullptr;

 private:
  void* module_ = nullptr;
};

}  // namespace testing_support

#endif  // PROFILE_HANDLER_TESTS_SUPPORT_TEST_SUPPORT_H_
