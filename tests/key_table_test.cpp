// The key table: how a file is read, where it is found, and what the
// handler does when it is missing, unusable or lacks an entry.
//
// The process reads its table once, so every test that depends on the
// process's table runs in a child process; this process never asks for it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "crypto/key_table.h"
#include "crypto/passphrase_cipher.h"
#include "platform/module_path.h"
#include "support/child_process.h"
#include "support/handler_internals.h"
#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using crypto::KeyEntry;
using crypto::KeyTable;
using testing_support::HandlerInternals;
using testing_support::HoldAsEdited;
using testing_support::ReadFile;
using testing_support::RunInChildProcess;
using testing_support::TempDir;
using testing_support::TestHandler;
using testing_support::WriteFile;

constexpr KeyEntry kAllEntries[] = {KeyEntry::kPassphraseSC, KeyEntry::kPassphraseC, KeyEntry::kPassphraseT,
                                    KeyEntry::kPassphraseOther};

std::string Fixture(const std::string& name) {
  return ReadFile(PROFILE_HANDLER_SOURCE_DIR "/tests/fixtures/" + name);
}

bool HasNoEntries(const KeyTable& table) {
  for (KeyEntry entry : kAllEntries) {
    if (table.Find(entry) != nullptr) return false;
  }
  return true;
}

std::string Enciphered(const std::string& passphrase, std::string bytes) {
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase.data()),
                                  static_cast<std::uint32_t>(passphrase.size()),
                                  reinterpret_cast<unsigned char*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
  return bytes;
}

TEST(KeyTableParse, TheShippedTableHoldsTheFourEntries) {
  const KeyTable table = KeyTable::Load(PROFILE_HANDLER_SOURCE_DIR "/crypto/default.keys");
  const std::size_t lengths[] = {54, 65, 36, 36};
  for (int i = 0; i < 4; ++i) {
    const std::string* passphrase = table.Find(kAllEntries[i]);
    ASSERT_NE(passphrase, nullptr) << crypto::KeyEntryName(kAllEntries[i]);
    EXPECT_EQ(passphrase->size(), lengths[i]) << crypto::KeyEntryName(kAllEntries[i]);
    EXPECT_EQ(passphrase->find_first_of("\r\n"), std::string::npos);
  }
}

TEST(KeyTableParse, TakesEveryByteAfterTheFirstEqualsSign) {
  struct Case {
    std::string bytes;
    KeyEntry entry;
    std::string value;
  };
  const Case cases[] = {
      {"PassphraseT= lead; \"q\" = trail \n", KeyEntry::kPassphraseT, " lead; \"q\" = trail "},
      {"PassphraseSC=caf\xe9\t\x01\x7f\xff\r\n", KeyEntry::kPassphraseSC, "caf\xe9\t\x01\x7f\xff"},
      {"PassphraseC=no line end", KeyEntry::kPassphraseC, "no line end"},
      {"PassphraseC=cr kept at the end\r", KeyEntry::kPassphraseC, "cr kept at the end\r"},
      {"PassphraseC=one cr dropped\r\r\n", KeyEntry::kPassphraseC, "one cr dropped\r"},
      {"PassphraseC=\n", KeyEntry::kPassphraseC, ""},
      {"PassphraseOther==#;\n", KeyEntry::kPassphraseOther, "=#;"},
      {"# comment\n\n\r\n#PassphraseT=skipped\nPassphraseT=after comments\n", KeyEntry::kPassphraseT,
       "after comments"},
  };
  for (const Case& c : cases) {
    const KeyTable table = KeyTable::Parse(c.bytes);
    const std::string* value = table.Find(c.entry);
    ASSERT_NE(value, nullptr) << c.bytes;
    EXPECT_EQ(*value, c.value) << c.bytes;
  }
}

TEST(KeyTableParse, EntriesMayBeAbsent) {
  const KeyTable table = KeyTable::Parse("PassphraseT=t\n");
  EXPECT_NE(table.Find(KeyEntry::kPassphraseT), nullptr);
  EXPECT_EQ(table.Find(KeyEntry::kPassphraseSC), nullptr);
  EXPECT_EQ(table.Find(KeyEntry::kPassphraseC), nullptr);
  EXPECT_EQ(table.Find(KeyEntry::kPassphraseOther), nullptr);
  EXPECT_TRUE(HasNoEntries(KeyTable::Parse("")));
  EXPECT_TRUE(HasNoEntries(KeyTable::Parse("# only a comment\n")));
}

TEST(KeyTableParse, AMalformedTableHasNoEntriesAtAll) {
  const std::string good = "PassphraseSC=good\n";
  const std::string faults[] = {
      "no equals sign\n",
      "   \n",                      // not empty: spaces are a line without '='
      "Passphrase=x\n",             // unknown name
      "passphraset=x\n",            // names are exact
      " PassphraseT=x\n",
      "PassphraseT =x\n",
      "\xef\xbb\xbfPassphraseT=x\n", // a byte-order mark is part of the name
      "PassphraseSC=again\n",       // repeated
      std::string("PassphraseT=x\0y\n", 16),
      std::string("# comment \0\n", 12),
  };
  for (const std::string& fault : faults) {
    EXPECT_TRUE(HasNoEntries(KeyTable::Parse(good + fault))) << fault;
    EXPECT_TRUE(HasNoEntries(KeyTable::Parse(fault + good))) << fault;
  }
}

TEST(KeyTableLoad, UnusableFilesGiveNoEntries) {
  TempDir dir;
  const std::string entry = "PassphraseT=t\n";
  const std::string padding = "#" + std::string(KeyTable::kMaxFileBytes - entry.size() - 2, '-') + "\n";
  WriteFile(dir.File("largest"), padding + entry);
  WriteFile(dir.File("too-large"), padding + "#" + entry);
  ASSERT_EQ(ReadFile(dir.File("largest")).size(), KeyTable::kMaxFileBytes);
  EXPECT_NE(KeyTable::Load(dir.File("largest").c_str()).Find(KeyEntry::kPassphraseT), nullptr);
  EXPECT_TRUE(HasNoEntries(KeyTable::Load(dir.File("too-large").c_str())));
  EXPECT_TRUE(HasNoEntries(KeyTable::Load(dir.File("missing").c_str())));
  EXPECT_TRUE(HasNoEntries(KeyTable::Load(dir.path().c_str()))) << "a folder cannot be read";
  EXPECT_TRUE(HasNoEntries(KeyTable::Load("")));
}

// What a child process found, one line per failed check.
struct Report {
  std::string text;
  void Expect(bool ok, const std::string& what) {
    if (!ok) text += what + "\n";
  }
};

void UseKeyTable(const char* path) {
  if (path == nullptr) {
    unsetenv("PROFILE_HANDLER_KEYS");
  } else {
    setenv("PROFILE_HANDLER_KEYS", path, 1);
  }
}

TEST(ConfiguredKeyTablePath, TheVariableElseTheModulesFolder) {
  EXPECT_EQ(RunInChildProcess([] {
              Report report;
              UseKeyTable(nullptr);
              const std::string folder = platform::ModuleDirectory();
              report.Expect(!folder.empty(), "no module folder");
              report.Expect(crypto::ConfiguredKeyTablePath() == folder + "profile_handler.keys", "default path");
              UseKeyTable("/some/where/else.keys");
              report.Expect(crypto::ConfiguredKeyTablePath() == "/some/where/else.keys", "variable");
              UseKeyTable("");
              report.Expect(crypto::ConfiguredKeyTablePath().empty(), "a set but empty variable names no file");
              return report.text;
            }),
            "");
}

// The built module, loaded as a host loads it, opens a file stored with the
// given bytes under the given name; the report says what it got.
void OpenThroughModule(const std::string& path, const std::string& stored, const std::string& expected,
                       Report& report) {
  WriteFile(path, stored);
  testing_support::ModuleHost host;
  TestHandler h(host);
  const int result = h->Open(h.host(), path.c_str());
  const char* text = h->GetText(h.host());
  report.Expect(result == 0 && text != nullptr && text == expected, path + ": not loaded as expected");
}

TEST(ConfiguredKeyTable, TheShippedTableBesideTheModuleIsUsedByDefault) {
  TempDir dir;
  EXPECT_EQ(RunInChildProcess([&] {
              Report report;
              UseKeyTable(nullptr);
              const std::string plain = Fixture("sample.ini");
              OpenThroughModule(dir.File("colors.abc"), Fixture("sample.sc.enc"), plain, report);
              OpenThroughModule(dir.File("profile.dlc"), Fixture("sample.c.enc"), plain, report);
              OpenThroughModule(dir.File("notes.txt"), Fixture("sample.t.enc"), plain, report);
              OpenThroughModule(dir.File("setup.ini"), Fixture("sample.other.enc"), plain, report);
              return report.text;
            }),
            "");
}

TEST(ConfiguredKeyTable, TheVariableOverridesTheShippedTable) {
  TempDir dir;
  // Spaces at both ends, ';', '=' and a quote all belong to the passphrase.
  const std::string custom = " my own; \"key\" = ";
  WriteFile(dir.File("custom.keys"), "# another table\r\nPassphraseSC=" + custom + "\r\n");
  const std::string plain = Fixture("sample.ini");
  const std::string stored = Enciphered(custom, plain);
  EXPECT_EQ(RunInChildProcess([&] {
              Report report;
              UseKeyTable(dir.File("custom.keys").c_str());
              OpenThroughModule(dir.File("colors.abc"), stored, plain, report);

              // Saved again, the file gets back the same bytes.
              TestHandler h;
              report.Expect(h->Open(h.host(), dir.File("colors.abc").c_str()) == 0 && h.Encrypted(), "core handler");
              HoldAsEdited(h, h.Text());
              report.Expect(h->Save(h.host()) && ReadFile(dir.File("colors.abc")) == stored, "saved under the custom entry");

              // The shipped PassphraseT is no longer there.
              const std::string shipped = Fixture("sample.t.enc");
              WriteFile(dir.File("notes.txt"), shipped);
              report.Expect(h->Open(h.host(), dir.File("notes.txt").c_str()) == 1 && !h.HoldsText(),
                            "a file under a missing entry is not loaded");
              report.Expect(h.Encrypted(), "a failed Open changed encrypted");
              report.Expect(h->SetString(h.host(), "Neu", "k", "v") && !h->Save(h.host()), "saved after a failed Open");
              report.Expect(ReadFile(dir.File("notes.txt")) == shipped, "and left as it was");
              report.Expect(ReadFile(dir.File("colors.abc")) == stored, "the earlier file changed");
              return report.text;
            }),
            "");
}

// Every check of a table that lacks the entries for names ending in 'c'
// and for names not ending in 't', or that holds nothing at all.
std::string ChecksWithoutEntries(const TempDir& dir) {
  Report report;
  TestHandler h;
  auto opens = [&](const std::string& name, const std::string& stored, bool loads) {
    WriteFile(dir.File(name), stored);
    const bool loaded = h->Open(h.host(), dir.File(name).c_str()) == 0;
    report.Expect(loaded == loads, name + (loads ? ": not loaded" : ": loaded"));
    if (loaded) report.Expect(!h.Encrypted() && h.Text() == stored, name + ": text");
    if (!loaded) {
      report.Expect(!h.HoldsText(), name + ": holds text");
      // Nor is it replaced by edits made after the failed Open.
      report.Expect(h->SetString(h.host(), "Neu", "k", name.c_str()) && !h->Save(h.host()), name + ": saved after a failed Open");
    }
    report.Expect(ReadFile(dir.File(name)) == stored, name + ": file changed");
  };
  // Plain files load as before.
  opens("plain.abc", Fixture("sample.ini"), true);
  opens("plain.ini", Fixture("body.ini"), true);
  opens("empty.ini", "", true);
  // Files that would be deciphered under a missing entry do not.
  opens("colors.abc", Fixture("sample.sc.enc"), false);
  opens("profile.dlc", Fixture("sample.c.enc"), false);
  opens("empty.abc", "", false);
  opens("setup.ini", Fixture("sample.other.enc"), false);
  opens("body.ini", Fixture("body.other.enc"), false);

  // A file enciphered on load is not saved without its entry, least of
  // all plain.
  const std::string before = Fixture("sample.ini");
  WriteFile(dir.File("keep.abc"), before);
  report.Expect(h->Open(h.host(), dir.File("keep.abc").c_str()) == 0, "keep.abc: not loaded");
  HandlerInternals::MarkEnciphered(h);
  HoldAsEdited(h, h.Text());
  report.Expect(!h->Save(h.host()) && h.Dirty(), "Save without the entry reports success");
  report.Expect(ReadFile(dir.File("keep.abc")) == before, "keep.abc: file changed");

  // OpenMemory takes its passphrase from its caller, not from the table.
  const std::string block = Enciphered("caller's own", "[M]\r\n");
  h->OpenMemory(h.host(), block.data(), 5, "caller's own");
  report.Expect(h.HoldsText() && h.Text() == "[M]\r\n", "OpenMemory");
  return report.text;
}

// A FIFO is among the tables that are not regular files: opening one for
// reading would wait for a writer, for ever, and with it every Open whose
// detection needs the table. Each child gives up after half a minute, so that
// such a wait fails the test instead of hanging the suite.
TEST(ConfiguredKeyTable, WithoutUsableEntriesOnlyPlainFilesLoad) {
  TempDir dir;
  WriteFile(dir.File("malformed.keys"), "PassphraseSC=x\nPassphraseC=y\nPassphraseT=z\nPassphraseOther\n");
  WriteFile(dir.File("empty.keys"), "");
  WriteFile(dir.File("t-only.keys"), "PassphraseT=z\n");
  ASSERT_EQ(mkfifo(dir.File("fifo.keys").c_str(), 0600), 0);
  const std::string tables[] = {dir.File("missing.keys"), dir.path(),          dir.File("malformed.keys"),
                                dir.File("empty.keys"),   dir.File("t-only.keys"), dir.File("fifo.keys")};
  for (const std::string& table : tables) {
    TempDir work;
    EXPECT_EQ(RunInChildProcess([&] {
                alarm(30);
                Report report;
                report.Expect(table == dir.File("t-only.keys") || HasNoEntries(KeyTable::Load(table.c_str())),
                              "KeyTable::Load found entries");
                UseKeyTable(table.c_str());
                return report.text + ChecksWithoutEntries(work);
              }),
              "")
        << table;
  }
}

TEST(ConfiguredKeyTable, AnEntryThatIsThereStillServes) {
  TempDir dir;
  WriteFile(dir.File("t-only.keys"), "PassphraseT=z\n");
  const std::string plain = Fixture("sample.ini");
  const std::string stored = Enciphered("z", plain);
  EXPECT_EQ(RunInChildProcess([&] {
              Report report;
              UseKeyTable(dir.File("t-only.keys").c_str());
              OpenThroughModule(dir.File("notes.txt"), stored, plain, report);
              return report.text;
            }),
            "");
}

}  // namespace
