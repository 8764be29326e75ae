// Every failure of a load, an edit and a save, one at a time. The file
// calls and allocations that Open, SetString and Save make are counted,
// and then the three run again once for each of those calls failing (and
// once with every call from that one on failing). Whatever fails, the file
// holds exactly its old bytes or exactly its new ones, the results say
// which, at most one temporary file stays behind until the next save, and
// the handler goes on working.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "crypto/key_table.h"
#include "crypto/passphrase_cipher.h"
#include "platform/fault_injection.h"
#include "support/test_handler.h"
#include "support/test_support.h"

// The program's allocations through operator new (the index builder's and
// the header table's vectors, strings) count with the same countdown and
// fail with std::bad_alloc when it fires. These replacements take their
// blocks from malloc and give them back with free, which GCC's pairing
// check cannot tell once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (platform::fault::Fire()) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

// Enciphered files use the key table shipped with the sources.
[[maybe_unused]] const bool kUsesShippedKeyTable =
    setenv("PROFILE_HANDLER_KEYS", PROFILE_HANDLER_SOURCE_DIR "/crypto/default.keys", 1) == 0;

namespace fault = platform::fault;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHandler;
using testing_support::WriteFile;

std::string Fixture(const char* name) { return ReadFile(std::string(PROFILE_HANDLER_SOURCE_DIR "/tests/fixtures/") + name); }

// The text under the cipher of the PassphraseC entry, which every name
// ending in "c" is stored under; the same call deciphers.
std::string UnderCipher(std::string text) {
  const std::string* passphrase = crypto::ConfiguredKeyTable().Find(crypto::KeyEntry::kPassphraseC);
  if (passphrase == nullptr) throw std::runtime_error("the shipped key table lacks an entry");
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase->data()),
                                  static_cast<std::uint32_t>(passphrase->size()),
                                  reinterpret_cast<unsigned char*>(text.data()), static_cast<std::uint32_t>(text.size()));
  return text;
}

// Entries of `folder` other than `name` itself: what saves left beside it.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& name) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string found = entry->d_name;
      if (found != "." && found != ".." && found != name) names.push_back(found);
    }
    closedir(dir);
  }
  return names;
}

struct ProfileFile {
  const char* label;
  const char* name;     // the name it is saved under, which chooses the key-table entry
  const char* fixture;  // its old bytes
  bool enciphered;
  const char* leftover;  // a temporary file that an earlier, stopped save left beside it, or null
};

struct Edit {
  const char* label;
  const char* section;
  const char* key;
  const char* value;
  const char* oldValue;  // in the fixture's text, or "<missing>"
};

void PrintTo(const ProfileFile& file, std::ostream* out) { *out << file.label; }
void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.label; }

const ProfileFile kFiles[] = {
    {"Plain", "plain.ini", "sample.ini", false, nullptr},
    {"Enciphered", "enciphered.c", "sample.c.enc", true, nullptr},
    // The save that removes the leftover fails in its listing and removal too.
    {"PlainBesideALeftover", "plain.ini", "sample.ini", false, "plain.ini.~0123abcd"},
};

// Each edit makes the text longer, in a different way.
const Edit kEdits[] = {
    {"LongerValue", "Window", "Left", "1234567890", "10"},
    {"KeyAddedToASection", "Recent", "Added", "yes", "<missing>"},
    {"NewSection", "Appended", "k", "v", "<missing>"},
};

// The results of one Open, SetString and Save.
struct Results {
  int opened = -1;
  int edited = -1;
  int saved = -1;
};

Results OpenEditSave(const TestHandler& profile, const std::string& path, const Edit& edit) {
  Results run;
  run.opened = profile->Open(profile.host(), path.c_str());
  run.edited = profile->SetString(profile.host(), edit.section, edit.key, edit.value);
  run.saved = profile->Save(profile.host());
  return run;
}

// The countdown itself, on the allocation hook: which calls fail ('x'),
// and that every call armed is counted and none disarmed.
TEST(Countdown, FailsTheChosenCallOnceOrFromThenOn) {
  struct Case {
    std::uint64_t n;
    fault::Mode mode;
    const char* outcomes;
  };
  const Case cases[] = {
      {0, fault::Mode::kOnce, "......"},       {0, fault::Mode::kFromThenOn, "......"},
      {1, fault::Mode::kOnce, "x....."},       {3, fault::Mode::kOnce, "..x..."},
      {3, fault::Mode::kFromThenOn, "..xxxx"}, {7, fault::Mode::kFromThenOn, "......"},
  };
  for (const Case& c : cases) {
    char outcomes[7] = {};  // not a string: its growth would be a counted call
    fault::Arm(c.n, c.mode);
    for (int i = 0; i < 6; ++i) {
      void* block = platform::Allocate(16);
      outcomes[i] = block == nullptr ? 'x' : '.';
      std::free(block);
    }
    fault::Disarm();
    EXPECT_STREQ(outcomes, c.outcomes) << "failing call " << c.n;
    EXPECT_EQ(fault::CallsSeen(), 6u);
  }
  fault::Arm(1);
  fault::Disarm();
  void* block = platform::Allocate(16);
  EXPECT_NE(block, nullptr);
  std::free(block);
  EXPECT_EQ(fault::CallsSeen(), 0u);
}

// A rebuild that runs out of memory clears the index: lookups then find
// nothing, instead of answering from an index of an older text.
TEST(IndexRebuild, AReloadThatRunsOutOfMemoryClearsTheIndex) {
  TestHandler profile("[S]\r\nk=v\r\n");
  ASSERT_NE(profile.handler().Index(), nullptr);
  ASSERT_EQ(profile->SetString(profile.host(), "S", "k", "w"), 1);  // in place: nothing allocated
  fault::Arm(1, fault::Mode::kFromThenOn);
  const std::int32_t sections = profile->Reload(profile.host());
  fault::Disarm();
  EXPECT_EQ(sections, 0);
  EXPECT_EQ(profile.handler().Index(), nullptr);
  EXPECT_EQ(profile->HasSection(profile.host(), "S"), 0);
  EXPECT_EQ(profile.Indexed("S", "k"), "<missing>");
  EXPECT_EQ(profile->Reload(profile.host()), 1) << "a later Reload builds it again";
  EXPECT_EQ(profile.Indexed("S", "k"), "w");
}

class EveryFailure : public testing::TestWithParam<std::tuple<ProfileFile, Edit, fault::Mode>> {
 protected:
  const ProfileFile& file() const { return std::get<0>(GetParam()); }
  const Edit& edit() const { return std::get<1>(GetParam()); }
  fault::Mode mode() const { return std::get<2>(GetParam()); }

  void SetUp() override {
    oldBytes_ = Fixture(file().fixture);
    // A first run reads the key table, which the process reads only once,
    // so that the counted runs all make the same calls.
    TempDir dir;
    const std::string path = Plant(dir);
    {
      TestHandler profile;
      const Results warm = OpenEditSave(profile, path, edit());
      ASSERT_EQ(warm.opened, 0);
      ASSERT_EQ(warm.edited, 1);
      ASSERT_EQ(warm.saved, 1);
      newText_ = profile.Text();
    }
    newBytes_ = ReadFile(path);
    oldText_ = Stored(oldBytes_);
    ASSERT_NE(newText_, oldText_);
    ASSERT_EQ(newBytes_, Stored(newText_));

    ASSERT_EQ(Leftovers(dir.path(), file().name), std::vector<std::string>{});
    Plant(dir);
    TestHandler profile;
    fault::Arm(0);
    const Results counted = OpenEditSave(profile, path, edit());
    fault::Disarm();
    calls_ = fault::CallsSeen();
    ASSERT_EQ(counted.saved, 1);
    ASSERT_EQ(ReadFile(path), newBytes_);
  }

  // Writes the file with its old bytes, and its leftover, into `dir`;
  // returns the file's path.
  std::string Plant(const TempDir& dir) const {
    const std::string path = dir.File(file().name);
    WriteFile(path, oldBytes_);
    if (file().leftover != nullptr) WriteFile(dir.File(file().leftover), "an unfinished save");
    return path;
  }

  // The file's bytes for a text, or the text for a file's bytes.
  std::string Stored(const std::string& bytes) const { return file().enciphered ? UnderCipher(bytes) : bytes; }

  std::string oldBytes_, newBytes_, oldText_, newText_;
  std::uint64_t calls_ = 0;
};

std::string ModeName(fault::Mode mode) { return mode == fault::Mode::kOnce ? "Once" : "FromThenOn"; }

INSTANTIATE_TEST_SUITE_P(
    FilesEditsModes, EveryFailure,
    testing::Combine(testing::ValuesIn(kFiles), testing::ValuesIn(kEdits),
                     testing::Values(fault::Mode::kOnce, fault::Mode::kFromThenOn)),
    [](const testing::TestParamInfo<EveryFailure::ParamType>& info) {
      const ProfileFile& file = std::get<0>(info.param);
      return std::string(file.label) + "_" + std::get<1>(info.param).label + "_" +
             ModeName(std::get<2>(info.param));
    });

TEST_P(EveryFailure, LeavesOldOrNewBytesAndAWorkingHandler) {
  // Open, SetString and Save make file calls and allocations of every kind.
  ASSERT_GE(calls_, 15u);
  int failedOpens = 0, failedSaves = 0;
  for (std::uint64_t failing = 1; failing <= calls_ + 1; ++failing) {
    SCOPED_TRACE("call " + std::to_string(failing) + " of " + std::to_string(calls_) + " fails");
    TempDir dir;
    const std::string path = Plant(dir);
    TestHandler profile;

    fault::Arm(failing, mode());
    const Results run = OpenEditSave(profile, path, edit());
    fault::Disarm();
    // The calls before the failing one are those of the counted run.
    ASSERT_GE(fault::CallsSeen(), failing > calls_ ? calls_ : failing);

    const std::string stored = ReadFile(path);
    ASSERT_TRUE(stored == oldBytes_ || stored == newBytes_) << "the file holds " << stored.size() << " other bytes";
    if (failing > calls_) {
      EXPECT_EQ(run.opened, 0);
      EXPECT_EQ(run.edited, 1);
      EXPECT_EQ(run.saved, 1);
    }
    failedOpens += run.opened != 0;
    failedSaves += run.opened == 0 && run.edited == 1 && run.saved == 0;
    if (run.opened != 0) {
      // A failed Open leaves nothing that Save may write over the file;
      // Save reports a failure when there was an edit to save.
      if (run.edited == 1) {
        EXPECT_EQ(run.saved, 0);
      }
      EXPECT_EQ(stored, oldBytes_);
    } else if (run.edited == 1) {
      EXPECT_EQ(profile.Text(), newText_);
      EXPECT_EQ(stored, run.saved == 1 ? newBytes_ : oldBytes_);
      EXPECT_EQ(profile.Dirty(), run.saved == 0);
    } else {
      // A failed edit changes nothing, so there is nothing to save.
      EXPECT_EQ(profile.Text(), oldText_);
      EXPECT_FALSE(profile.Dirty());
      EXPECT_EQ(stored, oldBytes_);
    }
    // A failed save leaves its own temporary file only when removing that
    // failed too, which takes a second failure; a leftover that the save
    // could not remove waits for the next. Never are there two.
    std::vector<std::string> left = Leftovers(dir.path(), file().name);
    EXPECT_LE(left.size(), 1u);
    if (file().leftover != nullptr) std::erase(left, std::string(file().leftover));
    EXPECT_LE(left.size(), mode() == fault::Mode::kOnce ? 0u : 1u);

    // The same handler opens the file as it now is and saves again; that
    // save also removes what an earlier one left.
    ASSERT_EQ(profile->Open(profile.host(), path.c_str()), 0);
    EXPECT_EQ(profile.Indexed(edit().section, edit().key), stored == newBytes_ ? edit().value : edit().oldValue);
    ASSERT_EQ(profile->SetString(profile.host(), edit().section, edit().key, "final"), 1);
    ASSERT_EQ(profile->Save(profile.host()), 1);
    const std::string finalText = profile.Text();
    EXPECT_EQ(ReadFile(path), Stored(finalText));
    EXPECT_EQ(profile.Indexed(edit().section, edit().key), "final");
    EXPECT_EQ(Leftovers(dir.path(), file().name), std::vector<std::string>{});
  }
  // The countdown reached the calls of both.
  EXPECT_GT(failedOpens, 0);
  EXPECT_GT(failedSaves, 0);
}

}  // namespace
