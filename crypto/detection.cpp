#include "crypto/detection.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/passphrase_cipher.h"
#include "platform/fault_injection.h"
#include "profile/profile_handler.h"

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
  if (count < kHeaderTestLength) return false;
  unsigned char scratch[kTrialLength];
  std::memcpy(scratch, bytes, count);
  Transform(passphrase, scratch, count);
  return MatchesHeaderLine(scratch);
}

bool HasHighBitInFirst32(const unsigned char* bytes, std::uint32_t length) {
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
  if (last == 'c') return length >= 5 && name[length - 5] == 's' ? KeyEntry::kPassphraseSC : KeyEntry::kPassphraseC;
  if (last == 't') return KeyEntry::kPassphraseT;
  return KeyEntry::kPassphraseOther;
}

bool CarriesPlainHeader(const char* bytes, std::uint32_t length) {
  if (length < kHeaderTestLength || std::memchr(bytes, '\0', kHeaderTestLength) != nullptr) return false;
  return MatchesHeaderLine(reinterpret_cast<const unsigned char*>(bytes));
}

bool IsStoredEnciphered(const char* bytes, std::uint32_t length, KeyEntry entry, const std::string* passphrase) {
  if (CarriesPlainHeader(bytes, length)) return false;
  if (EndsInC(entry)) return true;
  const auto* stored = reinterpret_cast<const unsigned char*>(bytes);
  if (passphrase != nullptr && TrialFindsHeader(stored, length, *passphrase)) return true;
  return HasHighBitInFirst32(stored, length);
}

}  // namespace crypto

namespace profile {

bool ProfileHandler::DecodeLoadedText() {
  // A file with the plain header needs no key table at all.
  if (text == nullptr || crypto::CarriesPlainHeader(text, textLength)) return true;
  try {
    const crypto::KeyEntry entry = crypto::SelectPassphrase(fileName);
    const std::string* passphrase = crypto::ConfiguredKeyTable().Find(entry);
    if (!crypto::IsStoredEnciphered(text, textLength, entry, passphrase)) return true;
    // Enciphered under an entry the table lacks: the file is not loaded,
    // so that its bytes are neither shown as text nor saved back plain.
    if (passphrase == nullptr) return false;
    crypto::Transform(*passphrase, reinterpret_cast<unsigned char*>(text), textLength);
  } catch (const std::bad_alloc&) {
    return false;  // the table could not be read; a later Open tries again
  }
  encrypted = 1;
  RescanHeaders();
  return true;
}

char* ProfileHandler::EncodeForSave() const {
  const std::string* passphrase = nullptr;
  try {
    passphrase = crypto::ConfiguredKeyTable().Find(crypto::SelectPassphrase(fileName));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Without its entry the file is not written at all: writing it plain
  // would turn an enciphered file into a plain one.
  if (passphrase == nullptr) return nullptr;
  auto* copy = static_cast<char*>(platform::Allocate(std::size_t{textLength} + 1));
  if (copy == nullptr) return nullptr;
  if (textLength != 0) std::memcpy(copy, text, textLength);
  copy[textLength] = '\0';
  crypto::Transform(*passphrase, reinterpret_cast<unsigned char*>(copy), textLength);
  return copy;
}

}  // namespace profile
