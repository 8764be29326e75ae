// The one place that calls libcrypto. The low-level SHA1 and RC4 calls need
// no provider (RC4 through EVP needs OpenSSL 3's legacy provider, which a
// static Windows build does not load), so they are used here and their
// deprecation warnings are silenced for this file only.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "crypto/passphrase_cipher.h"

#include <openssl/crypto.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <utility>

namespace crypto {

void DeriveRc4Key(const unsigned char* passphrase, std::uint32_t passphraseLength,
                  unsigned char keyBlock[kKeyBlockSize]) {
  static_assert(kKeyBlockSize == SHA_DIGEST_LENGTH);
  SHA_CTX context;
  SHA1_Init(&context);
  SHA1_Update(&context, passphrase, passphraseLength);
  SHA1_Final(keyBlock, &context);
  OPENSSL_cleanse(&context, sizeof context);
  for (std::uint32_t group = 0; group < kKeyBlockSize; group += 4) {
    std::swap(keyBlock[group], keyBlock[group + 3]);
    std::swap(keyBlock[group + 1], keyBlock[group + 2]);
  }
}

void TransformWithPassphrase(const unsigned char* passphrase, std::uint32_t passphraseLength,
                             unsigned char* buffer, std::uint32_t length) {
  unsigned char keyBlock[kKeyBlockSize];
  DeriveRc4Key(passphrase, passphraseLength, keyBlock);
  RC4_KEY state;
  RC4_set_key(&state, kRc4KeySize, keyBlock);
  if (length > 0) RC4(&state, length, buffer, buffer);
  OPENSSL_cleanse(&state, sizeof state);
  OPENSSL_cleanse(keyBlock, sizeof keyBlock);
}

}  // namespace crypto
