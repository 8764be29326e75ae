// KeyTable: the four passphrases that enciphered profile files are stored
// under, read from a key-table file so that no passphrase lives in code.
//
// A key-table file holds one `Name=value` line per entry. A line ends at
// LF, and one CR directly before the LF is dropped. Empty lines and lines
// that begin with '#' are skipped. The name is everything before the first
// '=' and must be one of PassphraseSC, PassphraseC, PassphraseT or
// PassphraseOther, each at most once; the value is every byte after that
// '=' up to the end of the line, taken exactly (spaces, '=', ';', quotes and
// bytes above 127 included; an empty value is the empty passphrase). A
// table with a line lacking '=', an unknown or repeated name, or a NUL byte
// anywhere is rejected whole and holds no entries. Entries may be absent.
//
// The process reads one table, once, at its first need: the file named by
// the environment variable PROFILE_HANDLER_KEYS when that is set, otherwise
// profile_handler.keys in the folder of the module's own binary. After
// that it is only read, so any number of handlers and threads may share it.
#ifndef PROFILE_HANDLER_CRYPTO_KEY_TABLE_H_
#define PROFILE_HANDLER_CRYPTO_KEY_TABLE_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

enum class KeyEntry { kPassphraseSC, kPassphraseC, kPassphraseT, kPassphraseOther };

// The entry's name as a key-table file spells it.
const char* KeyEntryName(KeyEntry entry);

class KeyTable {
 public:
  // A table larger than this is rejected whole: a key table is a few
  // lines, and a bound keeps a wrong path (a device, a huge file) harmless.
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;

  // A table without entries.
  KeyTable() = default;

  // The table that the bytes of a key-table file describe.
  static KeyTable Parse(std::string_view bytes);
  // The table in the file at `path`; a file that is missing, unreadable,
  // not a regular file (a FIFO or a device, which are never waited on),
  // larger than kMaxFileBytes or malformed gives a table without entries.
  static KeyTable Load(const char* path);

  // The passphrase bytes of `entry`, or null when the table lacks it.
  const std::string* Find(KeyEntry entry) const;

 private:
  std::array<std::optional<std::string>, 4> passphrases_;
};

// The file the process's table is read from, as described above; empty
// when the module's folder cannot be found and the variable is not set.
std::string ConfiguredKeyTablePath();

// The process's table, read from ConfiguredKeyTablePath() at the first
// call and kept unchanged until the process ends. Throws std::bad_alloc
// when memory runs out while reading; a later call then tries again.
const KeyTable& ConfiguredKeyTable();

}  // namespace crypto

#endif  // PROFILE_HANDLER_CRYPTO_KEY_TABLE_H_
