#include "bench/engines.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <unordered_map>

#include <SimpleIni.h>
#include <profile_handler.h>

// inih is there unless the Windows build could not fetch its source.
#ifndef PROFILE_BENCH_WITHOUT_INIH
#include <ini.h>
#endif

#ifdef _WIN32
#include "bench/kernel32_engine.h"
#else
#include <glib.h>
#endif

#include "bench/bench_system.h"

namespace bench {
namespace {

// Trims the bytes for which `strip` holds from both ends.
template <typename Strip>
std::string Trimmed(std::string_view text, Strip strip) {
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string TrimmedOfWhiteSpace(std::string_view text) {
  return Trimmed(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

// The module, through QueryVorlaInterface and the interface table (of the
// DLL on Windows: bench_system.h).
class ModuleEngine : public Engine {
 public:
  ModuleEngine() {
    if (Module().create == nullptr || !Module().create(ObjectTypeProfile, &handler_)) handler_ = nullptr;
  }
  ~ModuleEngine() override {
    if (handler_ != nullptr) Module().destroy(ObjectTypeProfile, handler_);
  }

  bool LoadText(const std::string& text) override {
    return handler_ != nullptr &&
           table().OpenMemory(handler_, text.data(), static_cast<std::uint32_t>(text.size()), nullptr) >= 0;
  }
  bool LoadFile(const char* path) override { return handler_ != nullptr && table().Open(handler_, path) == 0; }
  // The index trims spaces, and only spaces, around a key.
  std::string KeyName(std::string_view rawKey) const override {
    return Trimmed(rawKey, [](char c) { return c == ' '; });
  }
  bool Lookup(const char* section, const char* key) override {
    return table().GetString(handler_, section, key, value_, sizeof value_) != 0;
  }
  std::optional<std::string> Value(const char* section, const char* key) override {
    if (!Lookup(section, key)) return std::nullopt;
    return std::string(value_);
  }
  std::size_t EnumerateByPlace(const char* section) override {
    char key[PROFILE_MAX_KEY_LINE_LENGTH + 1];
    std::int32_t index = 0;
    while (table().GetKeyAt(handler_, section, index, key, sizeof key, value_, sizeof value_) != 0) ++index;
    return static_cast<std::size_t>(index);
  }

  bool CanEdit() const override { return true; }
  bool OpenForEditing(const char* path) override { return LoadFile(path); }
  bool Set(const char* section, const char* key, const char* value) override {
    return table().SetString(handler_, section, key, value) != 0;
  }
  // Save writes a new file, flushes it to disk and renames it over the
  // old one.
  bool Save() override { return table().Save(handler_) != 0; }
  // Lookups answer from the index, which Reload brings up to the text.
  bool NeedsRefresh() const override { return true; }
  bool Refresh() override { return table().Reload(handler_) >= 0; }

 private:
  const ProfileHandlerInterface& table() const { return *handler_->vtable; }
  ProfileHandler* handler_ = nullptr;
  char value_[PROFILE_MAX_VALUE_LENGTH + 1];
};

#ifndef PROFILE_BENCH_WITHOUT_INIH
// inih filling a map of sections holding maps of keys, as its users'
// handlers do; lookups by string_view need no temporary string.
class InihEngine : public Engine {
 public:
  bool LoadText(const std::string& text) override { return ini_parse_string(text.c_str(), Store, &sections_) >= 0; }
  bool LoadFile(const char* path) override { return ini_parse(path, Store, &sections_) >= 0; }
  // inih strips white space around names.
  std::string KeyName(std::string_view rawKey) const override { return TrimmedOfWhiteSpace(rawKey); }
  bool Lookup(const char* section, const char* key) override { return Find(section, key) != nullptr; }
  std::optional<std::string> Value(const char* section, const char* key) override {
    const std::string* value = Find(section, key);
    if (value == nullptr) return std::nullopt;
    return *value;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  using Keys = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;
  using Sections = std::unordered_map<std::string, Keys, Hash, std::equal_to<>>;

  static int Store(void* user, const char* section, const char* name, const char* value) {
    (*static_cast<Sections*>(user))[section][name] = value;
    return 1;
  }
  const std::string* Find(std::string_view section, std::string_view key) const {
    const auto found = sections_.find(section);
    if (found == sections_.end()) return nullptr;
    const auto value = found->second.find(key);
    return value == found->second.end() ? nullptr : &value->second;
  }

  Sections sections_;
};
#endif

class SimpleIniEngine : public Engine {
 public:
  bool LoadText(const std::string& text) override { return ini_.LoadData(text.data(), text.size()) >= 0; }
  bool LoadFile(const char* path) override { return ini_.LoadFile(path) >= 0; }
  // SimpleIni strips white space around names.
  std::string KeyName(std::string_view rawKey) const override { return TrimmedOfWhiteSpace(rawKey); }
  bool Lookup(const char* section, const char* key) override {
    return ini_.GetValue(section, key, nullptr) != nullptr;
  }
  std::optional<std::string> Value(const char* section, const char* key) override {
    const char* value = ini_.GetValue(section, key, nullptr);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  bool CanEdit() const override { return true; }
  bool OpenForEditing(const char* path) override {
    path_ = path;
    return LoadFile(path);
  }
  bool Set(const char* section, const char* key, const char* value) override {
    return ini_.SetValue(section, key, value) >= 0;
  }
  // SaveFile writes over the file in place; the flush is the caller's.
  bool Save() override { return ini_.SaveFile(path_.c_str()) >= 0 && FlushToDisk(path_); }

 private:
  CSimpleIniA ini_;
  std::string path_;
};

#ifndef _WIN32
// GKeyFile. Values are read with g_key_file_get_value, the raw value:
// g_key_file_get_string refuses the backslashes of Windows paths as
// escapes, and does the same work and more. A file that is to be written
// back is loaded keeping its comments, as the documentation asks.
class GKeyFileEngine : public Engine {
 public:
  GKeyFileEngine() : file_(g_key_file_new()) {}
  ~GKeyFileEngine() override { g_key_file_free(file_); }

  bool LoadText(const std::string& text) override {
    return g_key_file_load_from_data(file_, text.data(), text.size(), G_KEY_FILE_NONE, nullptr) != FALSE;
  }
  bool LoadFile(const char* path) override {
    return g_key_file_load_from_file(file_, path, G_KEY_FILE_NONE, nullptr) != FALSE;
  }
  std::string KeyName(std::string_view rawKey) const override { return TrimmedOfWhiteSpace(rawKey); }
  bool Lookup(const char* section, const char* key) override {
    gchar* value = g_key_file_get_value(file_, section, key, nullptr);
    g_free(value);
    return value != nullptr;
  }
  std::optional<std::string> Value(const char* section, const char* key) override {
    gchar* value = g_key_file_get_value(file_, section, key, nullptr);
    if (value == nullptr) return std::nullopt;
    std::string copy(value);
    g_free(value);
    return copy;
  }

  bool CanEdit() const override { return true; }
  bool OpenForEditing(const char* path) override {
    path_ = path;
    return g_key_file_load_from_file(file_, path, G_KEY_FILE_KEEP_COMMENTS, nullptr) != FALSE;
  }
  bool Set(const char* section, const char* key, const char* value) override {
    g_key_file_set_string(file_, section, key, value);
    return true;
  }
  // save_to_file writes a new file and renames it over the old one; the
  // flush is the caller's.
  bool Save() override {
    return g_key_file_save_to_file(file_, path_.c_str(), nullptr) != FALSE && FlushToDisk(path_);
  }

 private:
  GKeyFile* file_;
  std::string path_;
};
#endif

}  // namespace

const std::vector<std::string>& EngineNames() {
  static const std::vector<std::string> names = {
    "profile-handler",
#ifndef PROFILE_BENCH_WITHOUT_INIH
    "inih",
#endif
    "SimpleIni",
#ifdef _WIN32
    // No GKeyFile for Windows hosts; what they call without the module
    // instead is kernel32's profile functions.
    "kernel32",
#else
    "GKeyFile",
#endif
  };
  return names;
}

std::unique_ptr<Engine> MakeEngine(std::string_view name) {
  if (name == "profile-handler") return std::make_unique<ModuleEngine>();
#ifndef PROFILE_BENCH_WITHOUT_INIH
  if (name == "inih") return std::make_unique<InihEngine>();
#endif
  if (name == "SimpleIni") return std::make_unique<SimpleIniEngine>();
#ifdef _WIN32
  if (name == "kernel32") return MakeKernel32Engine();
#else
  if (name == "GKeyFile") return std::make_unique<GKeyFileEngine>();
#endif
  return nullptr;
}

bool WantsHashComments(std::string_view name) { return name == "GKeyFile"; }

}  // namespace bench
