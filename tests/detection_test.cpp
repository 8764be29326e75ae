// Which stored files Open deciphers and under which entry, and which Save
// enciphers again.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "crypto/detection.h"
#include "crypto/key_table.h"
#include "crypto/passphrase_cipher.h"
#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using crypto::KeyEntry;
using testing_support::AppendAsEdited;
using testing_support::HoldAsEdited;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHandler;
using testing_support::WriteFile;

// The path is joined from adjacent string literals, so PROFILE_HANDLER_SOURCE_DIR has to be
// defined as a quoted literal.
#define SHIPPED_KEY_TABLE PROFILE_HANDLER_SOURCE_DIR "/crypto/default.keys"

// The handlers here read the shipped table from the source tree, whatever
// the environment says; the variable is set before any test asks.
[[maybe_unused]] const bool kUsesShippedKeyTable = setenv("PROFILE_HANDLER_KEYS", SHIPPED_KEY_TABLE, 1) == 0;

// The marker keeps a handler without text apart from one holding an empty text; both would
// otherwise compare equal to "".
std::string Text(const TestHandler& h) { return h.HoldsText() ? h.Text() : "<none>"; }

std::string Fixture(const std::string& name) {
  return ReadFile(PROFILE_HANDLER_SOURCE_DIR "/tests/fixtures/" + name);
}

const std::string& Passphrase(KeyEntry entry) {
  // The table is loaded on the first call and kept until the program ends, so callers may hold the
  // returned reference. It is read directly from the source tree, without going through the
  // environment variable.
  static const crypto::KeyTable table = crypto::KeyTable::Load(SHIPPED_KEY_TABLE);
  const std::string* passphrase = table.Find(entry);
  // Throwing makes the test that asked fail with a message, where dereferencing the null result
  // would bring down the whole program.
  if (passphrase == nullptr) throw std::runtime_error("the shipped key table lacks an entry");
  return *passphrase;
}

// The transformation keeps the length and is its own inverse, so the tests use this one helper
// both to make ciphertext and to compute the text expected after deciphering. The argument is
// taken by value because the bytes are changed in place.
std::string Transformed(KeyEntry entry, std::string bytes) {
  const std::string& passphrase = Passphrase(entry);
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase.data()),
                                  static_cast<std::uint32_t>(passphrase.size()),
                                  reinterpret_cast<unsigned char*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

bool HasHighBitInFirst32(const std::string& bytes) {
  for (std::size_t i = 0; i < 32 && i < bytes.size(); ++i) {
    // Plain char may be signed, and then a byte such as 0x80 is negative and would not compare as
    // 0x80 or more; the cast prevents that.
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return true;
  }
  return false;
}

// The line is 28 bytes long, its CR LF included, so its bytes are 0 to 27 and the first byte of
// the following text is byte 28. The lengths used in the cases below count from this.
const std::string kHeader = crypto::kPlainHeader;

// An 's' fifth from the end matters only together with a final 'c': notes.txt has one too, yet its
// final 't' selects kPassphraseT.
TEST(SelectPassphrase, ChoosesByTheLastCharacters) {
  struct Case {
    const char* name;
    KeyEntry entry;
  };
  const Case cases[] = {
      {"c:\\data\\colors.abc", KeyEntry::kPassphraseSC},  // fifth from the end is the 's' of "colors"
      {"/srv/profiles/setup.dsc", KeyEntry::kPassphraseC},
      {"s.abc", KeyEntry::kPassphraseSC},                 // exactly 5 characters
      {"s.bc", KeyEntry::kPassphraseC},                   // 4 characters: no fifth from the end
      {"c", KeyEntry::kPassphraseC},
      {"/srv/colorS.abc", KeyEntry::kPassphraseC},        // exact bytes: 'S' is not 's'
      {"notes.txt", KeyEntry::kPassphraseT},
      {"t", KeyEntry::kPassphraseT},
      {"setup.ini", KeyEntry::kPassphraseOther},
      {"COLORS.ABC", KeyEntry::kPassphraseOther},         // Open lower-cases before choosing
      {"notes.tx\xf4", KeyEntry::kPassphraseOther},
      {"", KeyEntry::kPassphraseOther},
  };
  for (const Case& c : cases) {
    // The quotes in the message keep the empty name visible when that case fails.
    EXPECT_EQ(crypto::SelectPassphrase(c.name), c.entry) << '"' << c.name << '"';
  }
}

TEST(CarriesPlainHeader, NeedsTwentyNineBytesWithoutNulAndTheLineFromByteOne) {
  // Byte 0 may be anything but NUL, so all 255 other values are tried. The added "x" brings the
  // text to the 29 bytes the check needs.
  for (int first = 1; first < 256; ++first) {
    const std::string text = static_cast<char>(first) + kHeader.substr(1) + "x";
    EXPECT_TRUE(crypto::CarriesPlainHeader(text.data(), static_cast<std::uint32_t>(text.size()))) << first;
  }
  struct Case {
    std::string text;
    const char* why;
  };
  // Texts holding a NUL are put together from std::string parts, because a literal converted to a
  // string would end at the NUL. The case with a NUL inside the line replaces byte 5 and keeps the
  // length at 29, so the length cannot be what refuses it.
  const Case refused[] = {
      {std::string(1, '\0') + kHeader.substr(1) + "x", "NUL as byte 0"},
      {kHeader, "the line alone is 28 bytes"},
      {kHeader + std::string(1, '\0'), "NUL as byte 28"},
      {kHeader.substr(0, 5) + std::string(1, '\0') + kHeader.substr(6) + "x", "NUL inside the line"},
      {kHeader.substr(0, 27) + "\r\r", "byte 27 differs"},
      {";-Created using Quillframe\r\nx", "byte 1 differs"},
      {"; created using Quillframe\r\nx", "case counts"},
      {"", "empty"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(crypto::CarriesPlainHeader(c.text.data(), static_cast<std::uint32_t>(c.text.size()))) << c.why;
  }
}

TEST(IsStoredEnciphered, WithoutThePassphraseTheTrialIsSkippedAndTheOtherRulesStand) {
  // 28 header bytes and 3 more make 31: enough for the trial, which needs 29, and one short of the
  // 32 the high-bit test needs. The trial alone can therefore say yes, and without a passphrase
  // the answer turns to no.
  const std::string headed = Transformed(KeyEntry::kPassphraseT, kHeader + "k=v");  // 31 bytes
  const std::string& t = Passphrase(KeyEntry::kPassphraseT);
  EXPECT_TRUE(crypto::IsStoredEnciphered(headed.data(), 31, KeyEntry::kPassphraseT, &t)) << "the trial finds it";
  EXPECT_FALSE(crypto::IsStoredEnciphered(headed.data(), 31, KeyEntry::kPassphraseT, nullptr));
  const std::string longer = Fixture("sample.t.enc");
  ASSERT_TRUE(HasHighBitInFirst32(longer));
  EXPECT_TRUE(crypto::IsStoredEnciphered(longer.data(), static_cast<std::uint32_t>(longer.size()),
                                         KeyEntry::kPassphraseT, nullptr))
      << "the high-bit test still says it would be deciphered";
  // A name ending in 'c' counts as enciphered even with no bytes at all, while the other names
  // need evidence in the content, which an empty file cannot give.
  EXPECT_TRUE(crypto::IsStoredEnciphered("", 0, KeyEntry::kPassphraseC, nullptr));
  EXPECT_FALSE(crypto::IsStoredEnciphered("", 0, KeyEntry::kPassphraseT, nullptr));
}

class DetectionOnOpen : public ::testing::Test {
 protected:
  // Writes bytes to a file of the given name in the scratch folder and
  // opens it with a new handler.
  TestHandler OpenStored(const std::string& name, const std::string& bytes) {
    WriteFile(dir_.File(name), bytes);
    TestHandler h;
    // Open returns 0 for success, unlike Save, whose result is tested as true. The check is an
    // EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(h->Open(h.host(), dir_.File(name).c_str()), 0) << name;
    return h;
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  // The framework builds a new fixture object for each test, so every test gets its own folder and
  // file names can be used again between tests.
  TempDir dir_;
};

TEST_F(DetectionOnOpen, DeciphersFixturesUnderTheEntryTheirNameSelects) {
  struct Case {
    const char* stored;
    const char* openAs;
    const char* plain;
    int encrypted;
  };
  const Case cases[] = {
      {"sample.sc.enc", "colors.abc", "sample.ini", 1},   // name ending in 'c', 's' fifth from the end
      {"sample.c.enc", "profile.dlc", "sample.ini", 1},   // name ending in 'c'
      {"sample.t.enc", "notes.txt", "sample.ini", 1},     // the trial, under PassphraseT
      {"sample.other.enc", "setup.ini", "sample.ini", 1}, // the trial, under PassphraseOther
      {"body.other.enc", "body.ini", "body.ini", 1},      // no header: the high-bit test
      {"sample.ini", "colors.abc", "sample.ini", 0},      // the plain header wins for every name
      {"sample.ini", "notes.txt", "sample.ini", 0},
      {"body.ini", "body.ini", "body.ini", 0},            // plain ASCII without header
  };
  for (const Case& c : cases) {
    TestHandler h = OpenStored(c.openAs, Fixture(c.stored));
    EXPECT_EQ(Text(h), Fixture(c.plain)) << c.stored << " as " << c.openAs;
    EXPECT_EQ(h.Encrypted() ? 1 : 0, c.encrypted) << c.stored << " as " << c.openAs;
    // The section count has to come from the deciphered text; headers counted while the bytes were
    // still enciphered would not give 4 or 2. Building a std::string makes the comparison go by
    // content and not by pointer.
    EXPECT_EQ(h->GetSectionCount(h.host()), c.plain == std::string("sample.ini") ? 4 : 2) << "headers rescanned";
  }
}

// SelectPassphrase compares exact bytes and would choose kPassphraseOther for COLORS.ABC, so these
// cases pass only if Open lower-cases the name first. On a case-sensitive file system the file
// itself must still be opened under its original spelling.
TEST_F(DetectionOnOpen, ChoosesLikeTheLowerCasePathWhenGivenInUpperCase) {
  struct Case {
    const char* stored;
    const char* openAs;
  };
  const Case cases[] = {{"sample.sc.enc", "COLORS.ABC"}, {"sample.c.enc", "PROFILE.DLC"}, {"sample.t.enc", "NOTES.TXT"}};
  for (const Case& c : cases) {
    TestHandler h = OpenStored(c.openAs, Fixture(c.stored));
    EXPECT_EQ(Text(h), Fixture("sample.ini")) << c.openAs;
    EXPECT_TRUE(h.Encrypted()) << c.openAs;
  }
}

TEST_F(DetectionOnOpen, ShortRelativeNamesEndingInC) {
  // fileName is the whole path; only a relative path can be this short.
  char previous[4096];
  // The working directory belongs to the whole process, so it is noted here and restored at the
  // end for the tests that follow.
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  struct Case {
    const char* stored;
    const char* openAs;
  };
  // a.dc and c are too short to have a fifth character from the end and select kPassphraseC. In
  // s.abc the very first byte is that fifth character, which selects kPassphraseSC.
  const Case cases[] = {{"sample.c.enc", "a.dc"}, {"sample.c.enc", "c"}, {"sample.sc.enc", "s.abc"}};
  for (const Case& c : cases) {
    WriteFile(c.openAs, Fixture(c.stored));
    TestHandler h;
    EXPECT_EQ(h->Open(h.host(), c.openAs), 0);
    // The checks in this loop are EXPECTs, so a mismatch does not leave the test before the
    // working directory is restored.
    EXPECT_EQ(Text(h), Fixture("sample.ini")) << c.openAs;
  }
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(DetectionOnOpen, EdgesOfTheTrialAndTheHighBitTest) {
  // Ciphertext under PassphraseT for a name ending in 't'. `withNul`
  // makes stored byte 28 a NUL by choosing plain byte 28 to match the
  // keystream, so the trial sees only 28 bytes.
  const std::string keystream = Transformed(KeyEntry::kPassphraseT, std::string(40, '\0'));
  auto stored = [&](std::size_t length, bool withNul) {
    // The length must be at least 28, or the unsigned subtraction would wrap; a length of 31 adds
    // three 'x'. With withNul it must be at least 29, so that byte 28 exists.
    std::string plain = kHeader + std::string(length - kHeader.size(), 'x');
    if (withNul) plain[28] = keystream[28];
    return Transformed(KeyEntry::kPassphraseT, plain);
  };
  // Whether a high byte occurs depends on the passphrase in the shipped table, so this condition
  // is checked by itself before the 32-byte case relies on it.
  ASSERT_TRUE(HasHighBitInFirst32(stored(32, true))) << "the edge needs a high byte in this keystream";
  struct Case {
    std::string bytes;
    int encrypted;
    const char* why;
  };
  // The rows move one limit at a time. 31 'x' and 0x80 make 32 bytes with the high byte at index
  // 31, the last one examined; 30 'x' make 31 bytes, too few; 32 'x' put it at index 32, outside
  // the range. The last row is 31 bytes long, so the high-bit test cannot speak for it after the
  // trial fails.
  const Case cases[] = {
      {stored(29, false), 1, "29 bytes: the trial finds the header"},
      {Transformed(KeyEntry::kPassphraseT, kHeader), 0, "28 bytes: too short for the trial and the high-bit test"},
      {stored(31, true), 0, "31 bytes, NUL at 28: the trial fails and 32 bytes are needed for the high bit"},
      {stored(32, true), 1, "32 bytes, NUL at 28: a high byte among the first 32"},
      {std::string(31, 'x') + "\x80", 1, "plain text with byte 31 at 0x80 is taken for enciphered"},
      {std::string(30, 'x') + "\x80", 0, "31 bytes with a high byte: too short"},
      {std::string(32, 'x') + "\x80", 0, "the high byte is byte 32, past the first 32"},
      {Transformed(KeyEntry::kPassphraseOther, kHeader + "xyz"), 0, "another entry's ciphertext fails the trial"},
  };
  for (const Case& c : cases) {
    TestHandler h = OpenStored("edge.txt", c.bytes);
    EXPECT_EQ(h.Encrypted() ? 1 : 0, c.encrypted) << c.why;
    // Once a file counts as enciphered, its bytes are transformed whatever they were, so the plain
    // row with the high byte is also expected in transformed form.
    EXPECT_EQ(Text(h), c.encrypted ? Transformed(KeyEntry::kPassphraseT, c.bytes) : c.bytes) << c.why;
  }
}

TEST_F(DetectionOnOpen, TheHeaderLineAloneAndTheEmptyFile) {
  // The line alone is one byte short of the 29 that mark a plain file, so the name decides. Under
  // a final 'c' it is deciphered at once, while under a final 't' it is too short for both tests
  // and stays as it is.
  TestHandler headerUnderC = OpenStored("only.abc", kHeader);
  EXPECT_TRUE(headerUnderC.Encrypted()) << "no trial for a name ending in 'c'";
  EXPECT_EQ(Text(headerUnderC), Transformed(KeyEntry::kPassphraseC, kHeader));
  TestHandler headerUnderT = OpenStored("only.txt", kHeader);
  EXPECT_FALSE(headerUnderT.Encrypted());
  EXPECT_EQ(Text(headerUnderT), kHeader);

  TestHandler emptyUnderC = OpenStored("empty.dlc", "");
  // The flag is set although there was nothing to decipher; it makes a later Save encipher
  // whatever has been added by then.
  EXPECT_TRUE(emptyUnderC.Encrypted());
  EXPECT_EQ(emptyUnderC.View().length, 0u);
  TestHandler emptyUnderOther = OpenStored("empty.ini", "");
  EXPECT_FALSE(emptyUnderOther.Encrypted());
}

// The derived class adds nothing but a suite name of its own for the Save tests, which use the
// same folder and helpers.
class DetectionOnSave : public DetectionOnOpen {};

TEST_F(DetectionOnSave, ReEnciphersExactlyTheFilesThatWereEnciphered) {
  struct Case {
    const char* stored;
    const char* openAs;
    bool enciphered;
  };
  const Case cases[] = {
      {"sample.sc.enc", "colors.abc", true}, {"sample.c.enc", "profile.dlc", true},
      {"sample.t.enc", "notes.txt", true},   {"sample.other.enc", "setup.ini", true},
      {"body.other.enc", "body.ini", true},  {"sample.ini", "plain.abc", false},
      {"sample.ini", "plain.txt", false},    {"body.ini", "plain.ini", false},
  };
  for (const Case& c : cases) {
    const std::string original = Fixture(c.stored);
    TestHandler h = OpenStored(c.openAs, original);
    // Saved unchanged, the file gets back the bytes made outside the module.
    HoldAsEdited(h, Text(h));
    ASSERT_TRUE(h->Save(h.host())) << c.openAs;
    // The cipher adds no random or varying part: the same text under the same entry gives the same
    // bytes, so the file can be compared with the fixture directly.
    EXPECT_EQ(ReadFile(Path(c.openAs)), original) << c.openAs;

    // The 0xE9 bytes test that high bytes survive the round trip. They land behind the first 32
    // bytes, since body.ini is long enough for its enciphered form to pass the high-bit test, so
    // the plain files are not taken for enciphered when opened again.
    AppendAsEdited(h, "[Added]\r\nkey=\xe9t\xe9\r\n");
    const std::string edited = Text(h);
    ASSERT_TRUE(h->Save(h.host())) << c.openAs;
    EXPECT_EQ(Text(h), edited) << "the text in memory stays plain";
    const std::string written = ReadFile(Path(c.openAs));
    EXPECT_EQ(written.size(), edited.size());
    // The size is the same in both forms, so the content tells them apart: the file equals the
    // text in memory exactly when it was not enciphered.
    EXPECT_EQ(written == edited, !c.enciphered) << c.openAs;

    // A new handler has just the name and the stored bytes to go by, which shows that the saved
    // file is recognised again under the same entry.
    TestHandler again;
    ASSERT_EQ(again->Open(again.host(), Path(c.openAs).c_str()), 0);
    EXPECT_EQ(Text(again), edited) << c.openAs;
    EXPECT_EQ(again.Encrypted(), c.enciphered) << c.openAs;
  }
}

TEST_F(DetectionOnSave, AnEmptyFileUnderANameEndingInCIsWrittenEnciphered) {
  for (const char* name : {"new.abc", "new.dlc"}) {
    TestHandler h;
    ASSERT_EQ(h->Open(h.host(), Path(name).c_str()), 0) << "Open creates the missing file";
    ASSERT_TRUE(h.Encrypted());
    AppendAsEdited(h, "[A]\r\nk=v\r\n");
    ASSERT_TRUE(h->Save(h.host()));
    const std::string written = ReadFile(Path(name));
    // "[A]" and "k=v" are 3 bytes each and the two CR LF add 4, so 10 bytes show that enciphering
    // stored nothing beyond the text.
    EXPECT_EQ(written.size(), 10u);
    EXPECT_NE(written, "[A]\r\nk=v\r\n");
    TestHandler again;
    ASSERT_EQ(again->Open(again.host(), Path(name).c_str()), 0);
    EXPECT_EQ(Text(again), "[A]\r\nk=v\r\n") << name;
  }
  TestHandler plain;
  // This is the counterpart: a newly created empty file under another ending is not flagged, so
  // its text is written as it stands.
  ASSERT_EQ(plain->Open(plain.host(), Path("new.ini").c_str()), 0);
  AppendAsEdited(plain, "[A]\r\n");
  ASSERT_TRUE(plain->Save(plain.host()));
  EXPECT_EQ(ReadFile(Path("new.ini")), "[A]\r\n");
}

TEST_F(DetectionOnSave, AfterOpenMemoryTheOpenedFileKeepsItsForm) {
  TestHandler h = OpenStored("colors.abc", Fixture("sample.sc.enc"));
  ASSERT_TRUE(h.Encrypted());
  // The 10 is the length of the text in bytes, and the null passphrase means that it is given as
  // plain text.
  h->OpenMemory(h.host(), "[M]\r\nk=v\r\n", 10, nullptr);
  EXPECT_TRUE(h.Encrypted()) << "OpenMemory leaves the flag alone";
  HoldAsEdited(h, "[M]\r\nk=v\r\n");
  EXPECT_TRUE(h.Encrypted());
  ASSERT_TRUE(h->Save(h.host()));
  // Save still writes to the file opened first and uses the entry its name selects, kPassphraseSC,
  // although the text now comes from memory.
  EXPECT_EQ(ReadFile(Path("colors.abc")), Transformed(KeyEntry::kPassphraseSC, "[M]\r\nk=v\r\n"));
}

}  // namespace
