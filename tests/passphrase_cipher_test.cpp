// The passphrase cipher against published SHA-1 (FIPS 180) and RC4 (RFC
// 6229) vectors and against ciphertext made outside the module.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/key_table.h"
#include "crypto/passphrase_cipher.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  // Testing i + 1 rather than i drops a lone last digit and keeps an empty string out of the loop;
  // "0a1" gives the single byte 0x0a.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The block must have its full kKeyBlockSize before the call, because DeriveRc4Key gets only a
// bare pointer to write through. The explicit length lets a passphrase contain NUL bytes.
Bytes Derive(std::string_view passphrase) {
  Bytes block(crypto::kKeyBlockSize);
  crypto::DeriveRc4Key(reinterpret_cast<const unsigned char*>(passphrase.data()),
                       static_cast<std::uint32_t>(passphrase.size()), block.data());
  return block;
}

// The data comes in by value: the module transforms this copy in place, so callers can compare the
// result with their unchanged original.
Bytes Transform(std::string_view passphrase, Bytes data) {
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase.data()),
                                  static_cast<std::uint32_t>(passphrase.size()), data.data(),
                                  static_cast<std::uint32_t>(data.size()));
  return data;
}

// Reverses the bytes inside each group of four and leaves the groups in their places: the digest
// of "abc" starts a9 99 3e 36 and becomes 36 3e 99 a9. A last group shorter than four would stay
// as it is.
Bytes ReverseEachGroupOfFour(Bytes bytes) {
  for (std::size_t group = 0; group + 4 <= bytes.size(); group += 4) {
    std::swap(bytes[group], bytes[group + 3]);
    std::swap(bytes[group + 1], bytes[group + 2]);
  }
  return bytes;
}

// RC4 written out for the test, itself checked against RFC 6229 below,
// so that the module's transform is compared with something that is not
// the library it calls.
Bytes ReferenceRc4(const Bytes& key, Bytes data) {
  unsigned char state[256];
  for (int i = 0; i < 256; ++i) state[i] = static_cast<unsigned char>(i);
  // Key scheduling visits all 256 places, and i % key.size() repeats a shorter key: with 5 bytes,
  // place 5 uses key byte 0 again. The key must therefore not be empty, or the remainder would
  // divide by zero.
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + state[i] + key[i % key.size()]) & 0xFF;
    std::swap(state[i], state[j]);
  }
  // Both indexes start again at 0 and the state is local, so each call yields the keystream from
  // its first byte.
  int i = 0, j = 0;
  for (unsigned char& byte : data) {
    i = (i + 1) & 0xFF;
    j = (j + state[i]) & 0xFF;
    std::swap(state[i], state[j]);
    // The keystream byte is picked after the swap and XORed in, so running the function again with
    // the same key restores the data.
    byte ^= state[(state[i] + state[j]) & 0xFF];
  }
  return data;
}

// The first 16 bytes of a key block: the RC4 key.
Bytes Rc4KeyOf(const Bytes& block) { return Bytes(block.begin(), block.begin() + crypto::kRc4KeySize); }

// Gives 3, 10, 17 and so on, cut to a byte. As 7 is odd, the pattern runs through all 256 values
// before it repeats, so shifted or dropped bytes show in a comparison.
Bytes SampleData(std::size_t length) {
  Bytes data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
  return data;
}

// FIPS 180 messages and their SHA-1 digests.
struct DigestCase {
  std::string_view message;
  std::string_view digest;
};
constexpr std::string_view kTwoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr std::string_view kLongMessage =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
const DigestCase kDigests[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {kTwoBlockMessage, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {kLongMessage, "a49b2446a02c645bf419f995b67091253a04a259"},  // 112 bytes: more than one 64-byte block
};

TEST(ReferenceRc4, MatchesRfc6229Keystreams) {
  struct Case {
    std::string_view key;
    std::size_t offset;
    std::string_view keystream;
  };
  const Case cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8" "6982944f18fc82d589c403a47a0d0919"},
      {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97" "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 0xf0, "065902e4b620f6cc36c8589f66432f2b" "d39d566bc6bce3010768151549f3873f"},
  };
  for (const Case& c : cases) {
    // Enciphering zero bytes leaves the bare keystream. The buffer also covers the skipped part:
    // for offset 0xf0 and 64 hex digits it has 240 + 32 = 272 bytes, which takes the index i past
    // its wrap at 256.
    const Bytes keystream = ReferenceRc4(FromHex(c.key), Bytes(c.offset + c.keystream.size() / 2));
    EXPECT_EQ(Bytes(keystream.begin() + static_cast<std::ptrdiff_t>(c.offset), keystream.end()), FromHex(c.keystream))
        << c.key << " at " << c.offset;
  }
}

TEST(DeriveRc4Key, IsTheSha1DigestWithEachGroupOfFourReversed) {
  for (const DigestCase& c : kDigests) {
    const Bytes digest = FromHex(c.digest);
    EXPECT_EQ(Derive(c.message), ReverseEachGroupOfFour(digest)) << c.message.size() << "-byte message";
    // Without this check, a digest that reads the same in both byte orders could hide a missing
    // reversal.
    EXPECT_NE(Derive(c.message), digest) << "the digest in its standard byte order is not the key block";
  }
}

TEST(DeriveRc4Key, HashesTheBytesExactlyAsGiven) {
  EXPECT_NE(Derive("abc"), Derive("ABC")) << "no case folding";
  // The length of 4 is given because a string_view built from the bare literal would stop at the
  // NUL and equal "abc".
  EXPECT_NE(Derive(std::string_view("abc\0", 4)), Derive("abc")) << "the count decides, not a NUL";
  EXPECT_NE(Derive(" abc"), Derive("abc")) << "no trimming";
}

// The expected key is built from the published digest and not through Derive, so an error in the
// module's derivation cannot cancel itself out here. The two inequalities rule out the near
// misses: the unreversed digest, and the whole 20-byte block in place of its first 16 bytes.
TEST(TransformWithPassphrase, IsRc4UnderTheFirst16BytesOfTheKeyBlock) {
  const Bytes data = SampleData(300);
  for (const DigestCase& c : kDigests) {
    const Bytes digest = FromHex(c.digest);
    EXPECT_EQ(Transform(c.message, data), ReferenceRc4(Rc4KeyOf(ReverseEachGroupOfFour(digest)), data))
        << c.message.size() << "-byte passphrase";
    EXPECT_NE(Transform(c.message, data), ReferenceRc4(Rc4KeyOf(digest), data))
        << "keyed with the digest in its standard byte order";
    EXPECT_NE(Transform(c.message, data), ReferenceRc4(ReverseEachGroupOfFour(digest), data))
        << "keyed with all 20 bytes";
  }
}

TEST(TransformWithPassphrase, DeciphersFixturesMadeOutsideTheModule) {
  // tests/fixtures/make_fixtures.py enciphered these with Python's SHA-1
  // and its own RC4, under the shipped key table's entries; PassphraseC
  // is longer than one 64-byte SHA-1 block.
  const std::string fixtures = PROFILE_HANDLER_SOURCE_DIR "/tests/fixtures/";
  const crypto::KeyTable table = crypto::KeyTable::Load(PROFILE_HANDLER_SOURCE_DIR "/crypto/default.keys");
  struct Case {
    const char* stored;
    const char* plain;
    crypto::KeyEntry entry;
  };
  const Case cases[] = {
      {"sample.sc.enc", "sample.ini", crypto::KeyEntry::kPassphraseSC},
      {"sample.c.enc", "sample.ini", crypto::KeyEntry::kPassphraseC},
      {"sample.t.enc", "sample.ini", crypto::KeyEntry::kPassphraseT},
      {"sample.other.enc", "sample.ini", crypto::KeyEntry::kPassphraseOther},
      {"body.other.enc", "body.ini", crypto::KeyEntry::kPassphraseOther},
  };
  for (const Case& c : cases) {
    const std::string* passphrase = table.Find(c.entry);
    // Find returns a pointer that is dereferenced below, so a missing entry has to end the test
    // here.
    ASSERT_NE(passphrase, nullptr) << crypto::KeyEntryName(c.entry);
    const Bytes stored = ToBytes(testing_support::ReadFile(fixtures + c.stored));
    const Bytes plain = ToBytes(testing_support::ReadFile(fixtures + c.plain));
    // An empty plain text would match an empty stored file and prove nothing.
    ASSERT_FALSE(plain.empty()) << c.plain;
    EXPECT_EQ(Transform(*passphrase, stored), plain) << c.stored;
    // RC4 is its own inverse, so the same call must also turn the plain text into the stored
    // bytes.
    EXPECT_EQ(Transform(*passphrase, plain), stored) << c.stored;
  }
}

TEST(TransformWithPassphrase, StartsAFreshKeystreamEveryCall) {
  const Bytes data = SampleData(300);
  EXPECT_EQ(Transform("abc", Transform("abc", data)), data) << "twice restores the bytes";
  const Bytes whole = Transform("abc", data);
  // A keystream byte depends on its position and not on the data length, so the first 200 of 300
  // bytes must come out the same.
  const Bytes prefix = Transform("abc", Bytes(data.begin(), data.begin() + 200));
  EXPECT_EQ(prefix, Bytes(whole.begin(), whole.begin() + 200)) << "a prefix transforms like the whole";
  // Split at 100, the second call enciphers byte 100 with keystream byte 0 instead of 100. Callers
  // must therefore pass a text whole, not in pieces.
  Bytes inTwoCalls = Transform("abc", Bytes(data.begin(), data.begin() + 100));
  const Bytes rest = Transform("abc", Bytes(data.begin() + 100, data.end()));
  inTwoCalls.insert(inTwoCalls.end(), rest.begin(), rest.end());
  EXPECT_NE(inTwoCalls, whole) << "the second call does not go on with the first call's keystream";
}

TEST(TransformWithPassphrase, TouchesOnlyTheBytesItIsGiven) {
  // One byte more than is transformed below: index 32 serves as the guard behind the 32 bytes.
  Bytes buffer = SampleData(33);
  const Bytes original = buffer;
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>("abc"), 3, buffer.data(), 0);
  EXPECT_EQ(buffer, original) << "length 0";
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>("abc"), 3, buffer.data(), 32);
  EXPECT_EQ(buffer[32], original[32]) << "the byte behind the last one";
  // Shows that the call did change its 32 bytes, so the untouched guard byte means something.
  EXPECT_NE(Bytes(buffer.begin(), buffer.begin() + 32), Bytes(original.begin(), original.begin() + 32));
  // With no passphrase bytes the key block is still the digest of an empty message, so even one
  // byte of data is enciphered.
  EXPECT_EQ(Transform("", ToBytes("x")), ReferenceRc4(Rc4KeyOf(Derive("")), ToBytes("x"))) << "the empty passphrase";
}

}  // namespace
