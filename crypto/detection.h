// How a stored profile file was written, and which key-table entry its
// name selects; deciphering a loaded file and enciphering one for saving
// under the configured key table.
//
// A stored file is plain, with or without the plain header line, or
// enciphered whole by TransformWithPassphrase under the entry its name
// selects; nothing else in the file says which.
#ifndef PROFILE_HANDLER_CRYPTO_DETECTION_H_
#define PROFILE_HANDLER_CRYPTO_DETECTION_H_

#include <cstdint>
#include <string>

#include "crypto/key_table.h"

namespace crypto {

// The line a plain profile may begin with, CR LF included.
inline constexpr char kPlainHeader[] = "; Created using Quillframe\r\n";
inline constexpr std::uint32_t kPlainHeaderLength = sizeof kPlainHeader - 1;  // 28

// The entry for a file name (Open's lower-cased path), by its last
// characters, each compared exactly with a lower-case letter:
// "...s???c" PassphraseSC, other "...c" PassphraseC, "...t" PassphraseT,
// anything else (the empty name too) PassphraseOther.
KeyEntry SelectPassphrase(const char* name);

// True when the bytes begin with the plain header: at least 29 bytes, none
// of the first 29 NUL, and bytes 1 to 27 those of kPlainHeader. Byte 0 may
// be any byte but NUL, and the line alone is too short to count.
bool CarriesPlainHeader(const char* bytes, std::uint32_t length);

// True when stored bytes of a file whose name selects `entry` are to be
// deciphered. `passphrase` is the entry's value, or null when the key
// table lacks it; the passphrase trial is then skipped, since it cannot
// succeed, and the other rules still say whether deciphering is due.
//
// The rules, the first that applies deciding: the plain header means
// plain; a name ending in 'c' means enciphered; the trial (the first bytes
// before any NUL, at most 200, deciphered carry the header line in bytes
// 1 to 27, 29 such bytes needed) means enciphered; a byte of 0x80 or more
// among the first 32 of at least 32 means enciphered; else plain.
bool IsStoredEnciphered(const char* bytes, std::uint32_t length, KeyEntry entry, const std::string* passphrase);

// What DecipherStored found the stored bytes to be.
enum class StoredForm {
  kPlain,         // left as they were
  kDeciphered,    // deciphered in place
  kEntryMissing,  // enciphered under an entry the key table lacks; left as they were
};

// Deciphers `length` bytes in place when the rules above say that a file
// named `name` (Open's lower-cased path) stores them enciphered, under the
// configured key table's entry for the name. Throws std::bad_alloc when
// the key table cannot be read for want of memory.
StoredForm DecipherStored(char* bytes, std::uint32_t length, const char* name);

// Enciphers `length` bytes in place under the configured entry that
// `name` selects; false, with the bytes unchanged, when the table lacks
// it. Throws std::bad_alloc as DecipherStored does.
bool EncipherForStorage(char* bytes, std::uint32_t length, const char* name);

}  // namespace crypto

#endif  // PROFILE_HANDLER_CRYPTO_DETECTION_H_
