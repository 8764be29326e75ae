#include "bench/kernel32_engine.h"

#include <windows.h>

#include <atomic>
#include <cctype>
#include <fstream>

#include "bench/bench_system.h"

namespace bench {
namespace {

// The profile functions read files only: a text held in memory is written
// to a file of the engine's own first, as a host would have it, and read
// there once (GetPrivateProfileSectionNamesA), which is its load. Every
// lookup is a GetPrivateProfileStringA on the file.
//
// It does not take the editing workload: each WritePrivateProfileStringA
// writes the whole file again (86 ms for 15 MB under Wine), so its 11,100
// calls would take a quarter of an hour at that size.
class Kernel32Engine : public Engine {
 public:
  ~Kernel32Engine() override {
    if (!written_.empty()) DeleteFileA(written_.c_str());
  }

  bool LoadText(const std::string& text) override {
    static std::atomic<unsigned> files{0};
    written_ = TemporaryPath("kernel32_" + std::to_string(files++) + ".ini");
    std::ofstream file(written_, std::ios::binary);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    return file.good() && LoadFile(written_.c_str());
  }
  bool LoadFile(const char* path) override {
    // A name without a folder would be looked for in the Windows folder.
    char full[MAX_PATH + 1];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return false;
    path_.assign(full, length);
    if (GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) return false;
    GetPrivateProfileSectionNamesA(value_, sizeof value_, full);
    return true;
  }
  // The profile functions strip spaces and tabs around names.
  std::string KeyName(std::string_view rawKey) const override {
    while (!rawKey.empty() && (rawKey.front() == ' ' || rawKey.front() == '\t')) rawKey.remove_prefix(1);
    while (!rawKey.empty() && (rawKey.back() == ' ' || rawKey.back() == '\t')) rawKey.remove_suffix(1);
    return std::string(rawKey);
  }
  bool Lookup(const char* section, const char* key) override {
    GetPrivateProfileStringA(section, key, kMissing, value_, sizeof value_, path_.c_str());
    return value_[0] != kMissing[0];
  }
  std::optional<std::string> Value(const char* section, const char* key) override {
    if (!Lookup(section, key)) return std::nullopt;
    return std::string(value_);
  }

 private:
  // What GetPrivateProfileStringA copies for a key that is not there: no
  // value of the benchmark's profiles begins with byte 1.
  static constexpr const char* kMissing = "\x01";

  std::string path_;
  std::string written_;  // the file LoadText wrote, removed with the engine
  char value_[1 << 16];
};

}  // namespace

std::unique_ptr<Engine> MakeKernel32Engine() { return std::make_unique<Kernel32Engine>(); }

}  // namespace bench
