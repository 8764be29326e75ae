// The passphrase cipher: RC4 keyed from one SHA-1 pass over a passphrase.
#ifndef PROFILE_HANDLER_CRYPTO_PASSPHRASE_CIPHER_H_
#define PROFILE_HANDLER_CRYPTO_PASSPHRASE_CIPHER_H_

#include <cstdint>

namespace crypto {

constexpr std::uint32_t kKeyBlockSize = 20;
constexpr std::uint32_t kRc4KeySize = 16;

// Fills keyBlock with the SHA-1 digest of the passphrase bytes, each of
// its five 4-byte groups reversed (the chaining words H0..H4 written least
// significant byte first). The bytes are used exactly as given.
void DeriveRc4Key(const unsigned char* passphrase, std::uint32_t passphraseLength,
                  unsigned char keyBlock[kKeyBlockSize]);

// Replaces buffer[0, length) by its RC4 transform under the first 16 bytes
// of the derived key block; a fresh keystream every call, so enciphering
// and deciphering are the same call. Bytes from `length` on are untouched.
// Allocates nothing and keeps no state.
void TransformWithPassphrase(const unsigned char* passphrase, std::uint32_t passphraseLength,
                             unsigned char* buffer, std::uint32_t length);

}  // namespace crypto

#endif  // PROFILE_HANDLER_CRYPTO_PASSPHRASE_CIPHER_H_
