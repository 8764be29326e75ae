/*
 * Decides from a file's name and first bytes whether its contents are enciphered, and converts
 * them in place. The name selects a key-table entry, whose passphrase serves both the trial on a
 * copy and the real conversion. Loading and saving run the same transform, but only loading tests
 * the contents first; EncipherForStorage converts whatever it is given.
 */
#include "crypto/detection.h"

#include <cstring>

#include "crypto/passphrase_cipher.h"

namespace crypto {
namespace {

constexpr std::uint32_t kHeaderTestLength = kPlainHeaderLength + 1;  // the line and one byte behind it
constexpr std::uint32_t kTrialLength = 200;
constexpr std::uint32_t kHighBitSpan = 32;

// Bytes 1 to 27 of the header line; byte 0 is free and byte 28 is only
// required to be there.
bool MatchesHeaderLine(const unsigned char* bytes) {
  return std::memcmp(bytes + 1, kPlainHeader + 1, kPlainHeaderLength - 1) == 0;
}

bool EndsInC(KeyEntry entry) { return entry == KeyEntry::kPassphraseSC || entry == KeyEntry::kPassphraseC; }

void Transform(const std::string& passphrase, unsigned char* bytes, std::uint32_t length) {
  TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase.data()),
                          static_cast<std::uint32_t>(passphrase.size()), bytes, length);
}

// Deciphers a copy of the first bytes before any NUL, at most 200, and
// looks for the header line in it. The stored bytes are not changed.
bool TrialFindsHeader(const unsigned char* bytes, std::uint32_t length, const std::string& passphrase) {
  const std::uint32_t limit = length < kTrialLength ? length : kTrialLength;
  const void* nul = std::memchr(bytes, '\0', limit);
  const std::uint32_t count = nul ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(nul) - bytes) : limit;
  // Fewer bytes could not cover the header comparison. The upper limit of 200 also keeps the copy
  // within scratch.
  if (count < kHeaderTestLength) return false;
  unsigned char scratch[kTrialLength];
  std::memcpy(scratch, bytes, count);
  Transform(passphrase, scratch, count);
  return MatchesHeaderLine(scratch);
}

bool HasHighBitInFirst32(const unsigned char* bytes, std::uint32_t length) {
  // A shorter file is not judged by this rule, even if it holds a high byte. The unsigned type
  // matters below, since plain char may be signed and never reach 0x80.
  if (length < kHighBitSpan) return false;
  for (std::uint32_t i = 0; i < kHighBitSpan; ++i) {
    if (bytes[i] >= 0x80) return true;
  }
  return false;
}

}  // namespace

KeyEntry SelectPassphrase(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length == 0) return KeyEntry::kPassphraseOther;
  const char last = name[length - 1];
  // "notes.doc" has an 's' five characters from the end and selects PassphraseSC; "memo.doc" has
  // an 'o' there and selects PassphraseC. The length test keeps the index inside the name.
  if (last == 'c') return length >= 5 && name[length - 5] == 's' ? KeyEntry::kPassphraseSC : KeyEntry::kPassphraseC;
  if (last == 't') return KeyEntry::kPassphraseT;
  return KeyEntry::kPassphraseOther;
}

bool CarriesPlainHeader(const char* bytes, std::uint32_t length) {
  // The length is tested first so that memchr stays within the buffer.
  if (length < kHeaderTestLength || std::memchr(bytes, '\0', kHeaderTestLength) != nullptr) return false;
  return MatchesHeaderLine(reinterpret_cast<const unsigned char*>(bytes));
}

bool IsStoredEnciphered(const char* bytes, std::uint32_t length, KeyEntry entry, const std::string* passphrase) {
  if (CarriesPlainHeader(bytes, length)) return false;
  // Answers without a passphrase, which is how DecipherStored can come to report a missing entry.
  if (EndsInC(entry)) return true;
  const auto* stored = reinterpret_cast<const unsigned char*>(bytes);
  if (passphrase != nullptr && TrialFindsHeader(stored, length, *passphrase)) return true;
  return HasHighBitInFirst32(stored, length);
}

StoredForm DecipherStored(char* bytes, std::uint32_t length, const char* name) {
  // A file with the plain header needs no key table at all.
  if (bytes == nullptr || CarriesPlainHeader(bytes, length)) return StoredForm::kPlain;
  const KeyEntry entry = SelectPassphrase(name);
  const std::string* passphrase = ConfiguredKeyTable().Find(entry);
  if (!IsStoredEnciphered(bytes, length, entry, passphrase)) return StoredForm::kPlain;
  // Tested only after the form is known, so a plain file loads even when its entry is missing.
  if (passphrase == nullptr) return StoredForm::kEntryMissing;
  Transform(*passphrase, reinterpret_cast<unsigned char*>(bytes), length);
  return StoredForm::kDeciphered;
}

bool EncipherForStorage(char* bytes, std::uint32_t length, const char* name) {
  const std::string* passphrase = ConfiguredKeyTable().Find(SelectPassphrase(name));
  if (passphrase == nullptr) return false;
  Transform(*passphrase, reinterpret_cast<unsigned char*>(bytes), length);
  return true;
}

}  // namespace crypto
