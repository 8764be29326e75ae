#include "crypto/key_table.h"

#include <cstdlib>

#include "platform/module_path.h"
#include "platform/win32.h"

namespace crypto {
namespace {

constexpr KeyEntry kEntries[] = {KeyEntry::kPassphraseSC, KeyEntry::kPassphraseC, KeyEntry::kPassphraseT,
                                 KeyEntry::kPassphraseOther};

std::optional<KeyEntry> EntryNamed(std::string_view name) {
  for (KeyEntry entry : kEntries) {
    if (name == KeyEntryName(entry)) return entry;
  }
  return std::nullopt;
}

std::size_t Slot(KeyEntry entry) { return static_cast<std::size_t>(entry); }

}  // namespace

const char* KeyEntryName(KeyEntry entry) {
  switch (entry) {
    case KeyEntry::kPassphraseSC:
      return "PassphraseSC";
    case KeyEntry::kPassphraseC:
      return "PassphraseC";
    case KeyEntry::kPassphraseT:
      return "PassphraseT";
    case KeyEntry::kPassphraseOther:
      break;
  }
  return "PassphraseOther";
}

KeyTable KeyTable::Parse(std::string_view bytes) {
  // A NUL could never reach the cipher (passphrases are NUL-terminated
  // strings elsewhere), so a table holding one is taken as damaged.
  if (bytes.find('\0') != std::string_view::npos) return {};
  KeyTable table;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    const std::optional<KeyEntry> entry = EntryNamed(line.substr(0, equals));
    if (!entry || table.passphrases_[Slot(*entry)]) return {};
    table.passphrases_[Slot(*entry)].emplace(line.substr(equals + 1));
  }
  return table;
}

KeyTable KeyTable::Load(const char* path) {
  // Opened as the module opens profiles, which never waits (a FIFO would
  // block a plain open until a writer came, and with it every Open that
  // needs the table) and takes regular files only. Shared for reading, so
  // that processes starting together all get the table.
  platform::HANDLE file = platform::CreateFileA(path, platform::GENERIC_READ, platform::FILE_SHARE_READ, nullptr,
                                                platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == platform::INVALID_HANDLE_VALUE) return {};
  std::string bytes(kMaxFileBytes + 1, '\0');
  platform::DWORD read = 0;
  const bool failed = !platform::ReadFile(file, bytes.data(), static_cast<platform::DWORD>(bytes.size()), &read, nullptr);
  platform::CloseHandle(file);
  if (failed || read > kMaxFileBytes) return {};
  bytes.resize(read);
  return Parse(bytes);
}

const std::string* KeyTable::Find(KeyEntry entry) const {
  const std::optional<std::string>& passphrase = passphrases_[Slot(entry)];
  return passphrase ? &*passphrase : nullptr;
}

std::string ConfiguredKeyTablePath() {
  if (const char* configured = std::getenv("PROFILE_HANDLER_KEYS")) return configured;
  // Without its own folder the module has no default table; it never
  // falls back to a file relative to the working folder.
  const std::string folder = platform::ModuleDirectory();
  return folder.empty() ? std::string() : folder + "profile_handler.keys";
}

const KeyTable& ConfiguredKeyTable() {
  // Initialised once, also when handlers on several threads ask at once.
  static const KeyTable table = [] {
    const std::string path = ConfiguredKeyTablePath();
    return path.empty() ? KeyTable() : KeyTable::Load(path.c_str());
  }();
  return table;
}

}  // namespace crypto
