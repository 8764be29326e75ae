// Input a host may pass that lies at or beyond the module's limits: paths
// too long to keep, texts of NUL bytes only, lines of megabytes, very many
// sections, buffer sizes of 0, 1 and below, the nulls the interface
// allows, and the list getters' two calls on the longest lists. None of it
// may crash, read or write outside a buffer, or answer other than the
// interface says. (Run under AddressSanitizer to see the "outside".)
//
// These cases make no POSIX calls and run on Windows too;
// bad_input_posix_test.cpp holds those that do (FIFOs and devices, the
// longest name a folder entry holds, an exhausted address space).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHandler;
using testing_support::WriteFile;

std::string Nuls(std::size_t count) { return std::string(count, '\0'); }

// Storage of exactly `size` bytes on the heap (none for 0 or less), filled
// with '#', so that a write beyond the claimed size is an ASan report and
// a write within it can be seen.
class ClaimedBuffer {
 public:
  explicit ClaimedBuffer(std::int32_t size)
      : size_(size), bytes_(new char[static_cast<std::size_t>(size > 0 ? size : 0)]) {
    if (size > 0) std::memset(bytes_.get(), '#', static_cast<std::size_t>(size));
  }
  char* get() const { return bytes_.get(); }
  std::int32_t size() const { return size_; }
  bool Untouched() const {
    for (std::int32_t i = 0; i < size_; ++i) {
      if (bytes_[static_cast<std::size_t>(i)] != '#') return false;
    }
    return true;
  }

 private:
  std::int32_t size_;
  std::unique_ptr<char[]> bytes_;
};

constexpr std::int32_t kSmallSizes[] = {INT_MIN, -1, 0, 1};

TEST(Paths, AtTheLimitLoadAndBeyondItAreRefusedWithoutAFile) {
  TempDir dir;
  const std::size_t folderLength = dir.path().size() + 1;
  constexpr std::size_t kLongest = PROFILE_MAX_PATH_LENGTH;
  for (const std::size_t length : {kLongest, kLongest + 1, kLongest + 2, std::size_t{4096}, std::size_t{100000}}) {
    const std::string path = dir.path() + "/" + std::string(length - folderLength, static_cast<char>('a' + length % 26));
    TestHandler p("[A]\r\nk=1\r\n");
    const int32_t result = p->Open(p.host(), path.c_str());
    if (length <= kLongest) {
      EXPECT_EQ(result, 0) << length;
      EXPECT_TRUE(FileExists(path));
      EXPECT_STREQ(p->GetText(p.host()), "");
      continue;
    }
    EXPECT_EQ(result, 1) << length;
    EXPECT_EQ(p->GetText(p.host()), nullptr) << length;
    EXPECT_EQ(p->SetString(p.host(), "A", "k", "2"), 1);
    EXPECT_EQ(p->Save(p.host()), 0) << "an edit after a refused path has nowhere to go";
  }
  const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{});
  EXPECT_EQ(entries, 1) << "only the file of the path that fits";
}

// Files whose size does not fit the 32-bit length are refused before any
// memory is asked for; sparse files make them cheap to have.
TEST(Paths, FilesOfFourGibibytesLessOneOrMoreAreRefused) {
  TempDir dir;
  for (const std::uintmax_t size : {std::uintmax_t{0xFFFFFFFF}, std::uintmax_t{0x100000000},
                                    std::uintmax_t{0x100000005}}) {
    const std::string path = dir.File("huge.ini");
    WriteFile(path, "[A]\r\n");
    std::filesystem::resize_file(path, size);
    TestHandler p("[B]\r\n");
    EXPECT_EQ(p->Open(p.host(), path.c_str()), 1) << size;
    EXPECT_EQ(p->GetText(p.host()), nullptr);
  }
}

TEST(Paths, BytesAboveAsciiAreKeptAndSelectNothingUnusual) {
  TempDir dir;
  const std::string path = dir.File("\xc4\xd6\xdc-Profil.INI");
  WriteFile(path, "[A]\r\nk=1\r\n");
  TestHandler p;
  ASSERT_EQ(p->Open(p.host(), path.c_str()), 0);
  EXPECT_STREQ(p.handler().FileName() + dir.path().size() + 1, "\xc4\xd6\xdc-profil.ini");
  ASSERT_EQ(p->SetString(p.host(), "A", "k", "22"), 1);
  ASSERT_EQ(p->Save(p.host()), 1);
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=22\r\n");
}

// Every query on a text of NUL bytes only: nothing is found, nothing is
// read beyond the text, and an edit appends after the NULs.
TEST(NulTexts, AnswerAsEmptyAndEditBehindTheNuls) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{29}, std::size_t{32},
                                  std::size_t{1} << 20}) {
    const std::string nuls = Nuls(count);
    TestHandler p;
    EXPECT_EQ(p->OpenMemory(p.host(), nuls.data(), static_cast<std::uint32_t>(count), nullptr), 0);
    EXPECT_EQ(p.Text(), nuls);
    EXPECT_EQ(p->GetSectionCount(p.host()), 0);
    EXPECT_EQ(p->FindSection(p.host(), ""), nullptr);
    EXPECT_EQ(p->FindNextSection(p.host(), "", nullptr), nullptr);
    EXPECT_EQ(p->FindNextSection(p.host(), "", p->GetText(p.host()) + count), nullptr);
    char out[64] = "";
    EXPECT_EQ(p->GetSectionName(p.host(), 0, out, sizeof out), 0);
    EXPECT_EQ(p->GetKeyAt(p.host(), "", 0, out, sizeof out, out, sizeof out), 0);
    EXPECT_EQ(p->GetString(p.host(), "", "", out, sizeof out), 0);
    EXPECT_EQ(p->HasSection(p.host(), ""), 0);
    EXPECT_EQ(p->DeleteSection(p.host(), ""), 0);
    EXPECT_EQ(p->DeleteKey(p.host(), "", ""), 0);
    EXPECT_EQ(p.Dirty(), false);

    ASSERT_EQ(p->SetString(p.host(), "S", "k", "v"), 1);
    EXPECT_EQ(p.Text(), nuls + "\r\n[S]\r\nk=v\r\n") << "a NUL ends a line, so the new header counts";
    EXPECT_EQ(p->Reload(p.host()), 1);
    EXPECT_EQ(p.Indexed("S", "k"), "v");
  }
}

// Files of NUL bytes under every kind of name load byte for byte (or
// deciphered, for names ending in 'c') and save back to the same bytes.
TEST(NulTexts, FilesOfNulsRoundTripUnderEveryName) {
  TempDir dir;
  for (const char* name : {"nuls.ini", "nuls.txt", "nuls.c", "nuls.abc"}) {
    const std::string path = dir.File(name);
    const std::string stored = Nuls(64);
    WriteFile(path, stored);
    TestHandler p;
    ASSERT_EQ(p->Open(p.host(), path.c_str()), 0) << name;
    EXPECT_EQ(p.Text().size(), stored.size()) << name;
    ASSERT_EQ(p->SetString(p.host(), "S", "k", "v"), 1);
    ASSERT_EQ(p->Save(p.host()), 1) << name;
    TestHandler again;
    ASSERT_EQ(again->Open(again.host(), path.c_str()), 0);
    EXPECT_EQ(again.Text(), p.Text()) << name;
  }
}

TEST(LongLines, AKeyLineOfMegabytesIsReadInPiecesAndEdited) {
  const std::string huge(8u << 20, 'a');
  const std::string text = "[S]\r\n" + huge + "\r\nk=" + huge + "\r\nlast=1\r\n[T]\r\nt=2\r\n";
  TestHandler p(text);
  EXPECT_EQ(p->GetSectionCount(p.host()), 2);
  char key[256], value[2048];
  ASSERT_EQ(p->GetKeyAt(p.host(), "S", 0, key, sizeof key, value, sizeof value), 1);
  EXPECT_EQ(std::strlen(key), sizeof key - 1) << "a key longer than the buffer is cut to it";
  EXPECT_EQ(p.Indexed("S", "last"), "1");
  EXPECT_EQ(p.Indexed("S", "k"), "") << "a value too long for the index is held empty";
  EXPECT_EQ(p.Indexed("T", "t"), "2");
  std::int32_t count = -1;
  EXPECT_EQ(p->GetIntList(p.host(), nullptr, "S", "k", &count), 1);
  EXPECT_EQ(count, 1);

  ASSERT_EQ(p->SetString(p.host(), "S", "k", "short"), 1);
  EXPECT_EQ(p.Text().size(), text.size()) << "overwritten in place";
  ASSERT_EQ(p->DeleteKey(p.host(), "S", "k"), 1);
  EXPECT_EQ(p.Text(), "[S]\r\n" + huge + "\r\nlast=1\r\n[T]\r\nt=2\r\n");
  EXPECT_EQ(p->Reload(p.host()), 2);
  EXPECT_EQ(p.Indexed("T", "t"), "2");
}

TEST(LongLines, AHeaderNameOfMegabytesIsCutInEveryBufferAndNeverIndexed) {
  const std::string name(4u << 20, 'n');
  TestHandler p("[" + name + "]\r\nk=1\r\n");
  EXPECT_EQ(p->GetSectionCount(p.host()), 1);
  char out[256];
  ASSERT_EQ(p->GetSectionName(p.host(), 0, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), name.substr(0, sizeof out - 1));
  EXPECT_NE(p->FindSection(p.host(), name.c_str()), nullptr);
  EXPECT_EQ(p->HasSection(p.host(), name.c_str()), 0) << "no indexed name is longer than PROFILE_MAX_NAME_LENGTH";
  EXPECT_EQ(p.Indexed(name.c_str(), "k"), "<missing>");
  ASSERT_EQ(p->SetString(p.host(), name.c_str(), "k", "2"), 1);
  EXPECT_EQ(p.Text(), "[" + name + "]\r\nk=2\r\n");
  ASSERT_EQ(p->DeleteSection(p.host(), name.c_str()), 1);
  EXPECT_EQ(p.Text(), "");
}

// Every '[' of a run at a line start opens a header of its own, and all of
// them share the line's ']': a line of 100,000 brackets holds 100,000
// sections, each name the next one's with a '[' before it.
TEST(ManySections, ALineOfAHundredThousandBracketsHoldsAsManySections) {
  constexpr int kRun = 100000;
  TestHandler p(std::string(kRun, '[') + "]\r\nk=v\r\n");
  EXPECT_EQ(p->GetSectionCount(p.host()), kRun);
  char name[8] = "#";
  ASSERT_EQ(p->GetSectionName(p.host(), kRun - 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "");
  ASSERT_EQ(p->GetSectionName(p.host(), kRun - 4, name, sizeof name), 1);
  EXPECT_STREQ(name, "[[[");
  EXPECT_STREQ(p->FindSection(p.host(), "[["), "k=v\r\n");
  EXPECT_EQ(p->HasSection(p.host(), "[[["), 1);
  EXPECT_EQ(p.Indexed("[[", "k"), "v");
  ASSERT_EQ(p->SetString(p.host(), "[", "k", "w"), 1);
  EXPECT_EQ(p->Reload(p.host()), kRun);
  EXPECT_EQ(p.Indexed("[[", "k"), "w");
}

TEST(ManySections, AHundredThousandSectionsAreCountedFoundAndEdited) {
  constexpr int kSections = 100000;
  std::string text;
  for (int i = 0; i < kSections; ++i) text += "[S" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
  TestHandler p;
  ASSERT_EQ(p->OpenMemory(p.host(), text.data(), static_cast<std::uint32_t>(text.size()), nullptr), kSections);
  EXPECT_EQ(p->GetSectionCount(p.host()), kSections);
  char name[16];
  ASSERT_EQ(p->GetSectionName(p.host(), kSections - 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "S99999");
  EXPECT_EQ(p->HasSection(p.host(), "s99999"), 1);
  EXPECT_EQ(p.Indexed("S99999", "K"), "99999");
  EXPECT_EQ(p->GetInt(p.host(), "S50000", "k", -1), 50000);

  int visited = 0;
  for (const char* at = p->FindNextSection(p.host(), "S", nullptr); at != nullptr;
       at = p->FindNextSection(p.host(), "S", at)) {
    ++visited;
  }
  EXPECT_EQ(visited, kSections);

  ASSERT_EQ(p->DeleteSection(p.host(), "S50000"), 1);
  ASSERT_EQ(p->SetString(p.host(), "S99999", "k", "last"), 1);
  ASSERT_EQ(p->SetString(p.host(), "New", "k", "v"), 1);
  EXPECT_EQ(p->GetSectionCount(p.host()), kSections);
  EXPECT_EQ(p->FindSection(p.host(), "S50000"), nullptr);
  EXPECT_EQ(p->Reload(p.host()), kSections);
  EXPECT_EQ(p.Indexed("S99999", "k"), "last");
  EXPECT_EQ(p.Indexed("New", "k"), "v");
  EXPECT_EQ(p.Indexed("S50000", "k"), "<missing>");
}

// The empty name is a name: '[]' is a header, indexed and found like any.
TEST(EmptyNames, AnEmptySectionNameIsIndexedAndFound) {
  TestHandler p("[]\r\nk=1\r\n[A]\r\n=2\r\n");
  EXPECT_EQ(p->GetSectionCount(p.host()), 2);
  EXPECT_EQ(p.Indexed("", "k"), "1");
  EXPECT_EQ(p->HasSection(p.host(), ""), 1);
  EXPECT_STREQ(p->FindSection(p.host(), ""), "k=1\r\n[A]\r\n=2\r\n");
  EXPECT_EQ(p.Indexed("A", ""), "<missing>") << "a line beginning with '=' holds no key";
}

TEST(BufferSizes, GetStringWritesNothingWithoutRoomForValueAndNul) {
  TestHandler p("[S]\r\nempty=\r\none=v\r\n");
  for (const std::int32_t size : kSmallSizes) {
    ClaimedBuffer out(size);
    EXPECT_EQ(p->GetString(p.host(), "S", "one", out.get(), size), 0) << size;
    EXPECT_TRUE(out.Untouched()) << size;
    ClaimedBuffer forEmpty(size);
    EXPECT_EQ(p->GetString(p.host(), "S", "empty", forEmpty.get(), size), size >= 1 ? 1 : 0) << size;
    if (size >= 1) {
      EXPECT_EQ(forEmpty.get()[0], '\0');
    }
  }
  ClaimedBuffer two(2);
  EXPECT_EQ(p->GetString(p.host(), "S", "one", two.get(), 2), 1);
  EXPECT_STREQ(two.get(), "v");
}

TEST(BufferSizes, GetSectionNameAndGetKeyAtStayInsideWhatTheyAreGiven) {
  TestHandler p("[Section]\r\nkey=value\r\n");
  for (const std::int32_t size : kSmallSizes) {
    ClaimedBuffer name(size);
    p->GetSectionName(p.host(), 0, name.get(), size);
    if (size == 1) {
      EXPECT_EQ(name.get()[0], '\0') << "a one-byte buffer holds the empty string or nothing";
    }
    if (size <= 0) {
      EXPECT_TRUE(name.Untouched()) << size;
    }

    ClaimedBuffer key(size), value(size);
    p->GetKeyAt(p.host(), "Section", 0, key.get(), size, value.get(), size);
    if (size == 1) {
      EXPECT_EQ(key.get()[0], '\0');
    }
    if (size <= 0) {
      EXPECT_TRUE(key.Untouched()) << size;
    }
    if (size <= 0) {
      EXPECT_TRUE(value.Untouched()) << size;
    }

    ClaimedBuffer roomyKey(64);
    ClaimedBuffer tightValue(size);
    ASSERT_EQ(p->GetKeyAt(p.host(), "Section", 0, roomyKey.get(), 64, tightValue.get(), size), 1);
    EXPECT_STREQ(roomyKey.get(), "key");
    if (size <= 0) {
      EXPECT_TRUE(tightValue.Untouched()) << size;
    }
    if (size == 1) {
      EXPECT_EQ(tightValue.get()[0], '\0') << "a value that does not fit reads as empty";
    }
  }
  ClaimedBuffer exact(8);  // "Section" and its NUL
  ASSERT_EQ(p->GetSectionName(p.host(), 0, exact.get(), 8), 1);
  EXPECT_STREQ(exact.get(), "Section");
}

TEST(Nulls, EveryNullTheInterfaceAllowsIsAccepted) {
  TestHandler p("[S]\r\nk=1,2\r\n");
  EXPECT_EQ(p->OpenMemory(p.host(), nullptr, 0, nullptr), 0) << "no data of length 0";
  ASSERT_NE(p->GetText(p.host()), nullptr);
  EXPECT_EQ(p.Text(), "");
  const std::string text = "[S]\r\nk=1,2\r\n";
  EXPECT_EQ(p->OpenMemory(p.host(), text.data(), static_cast<std::uint32_t>(text.size()), nullptr), 1);

  EXPECT_EQ(p->SetString(p.host(), "S", "k", nullptr), 0);
  EXPECT_EQ(p.Text(), text);
  EXPECT_FALSE(p.Dirty());
  char key[8];
  EXPECT_EQ(p->GetKeyAt(p.host(), "S", 0, key, sizeof key, nullptr, 0), 1);
  EXPECT_STREQ(key, "k");
  EXPECT_NE(p->FindNextSection(p.host(), "", nullptr), nullptr);
  std::int32_t count = 0, maxLen = 0;
  EXPECT_EQ(p->GetIntList(p.host(), nullptr, "S", "k", &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(p->GetStringList(p.host(), nullptr, "S", "k", &count, &maxLen), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(maxLen, 2);
  EXPECT_EQ(p->SetIntList(p.host(), "S", "k", nullptr, 0), 1);
  EXPECT_EQ(p.Text(), "[S]\r\nk=   \r\n");
  EXPECT_EQ(KillInterface(ObjectTypeProfile, nullptr), 1);

  TestHandler empty;  // holds no text
  EXPECT_EQ(empty->GetText(empty.host()), nullptr);
  EXPECT_EQ(empty->FindSection(empty.host(), ""), nullptr);
  EXPECT_EQ(empty->FindNextSection(empty.host(), "", nullptr), nullptr);
  EXPECT_EQ(empty->GetSectionCount(empty.host()), 0);
  EXPECT_EQ(empty->DeleteKey(empty.host(), "S", "k"), 0);
  EXPECT_EQ(empty->Reload(empty.host()), 0);
  EXPECT_EQ(empty->Save(empty.host()), 1) << "nothing to save";
}

// The longest lists a value can hold, through both calls of each list
// getter, into storage of exactly the announced sizes.
TEST(ListGetters, TwoCallsOnTheLongestListsFitTheAnnouncedSizes) {
  constexpr std::size_t kLongest = PROFILE_MAX_VALUE_LENGTH;  // the longest value the index holds
  constexpr std::int32_t kCommaFields = kLongest + 1;  // of a value of kLongest commas
  std::string ones = "1";
  while (ones.size() + 2 <= kLongest) ones += ",1";
  const std::string commas(kLongest, ',');
  const std::string oneItem(kLongest, 'w');
  TestHandler p("[S]\r\nones=" + ones + "\r\ncommas=" + commas + "\r\nitem=" + oneItem + "\r\n");

  struct Case {
    const char* key;
    std::int32_t ints;     // GetIntList's count
    std::int32_t strings;  // GetStringList's count, 0 when it fails
  };
  const Case cases[] = {{"ones", kCommaFields / 2, kCommaFields / 2},
                        {"commas", kCommaFields, kCommaFields},
                        {"item", 1, -1}};
  for (const Case& c : cases) {
    std::int32_t count = -1;
    ASSERT_EQ(p->GetIntList(p.host(), nullptr, "S", c.key, &count), 1) << c.key;
    EXPECT_EQ(count, c.ints) << c.key;
    std::vector<std::int32_t> ints(static_cast<std::size_t>(count));
    std::int32_t again = -1;
    ASSERT_EQ(p->GetIntList(p.host(), ints.data(), "S", c.key, &again), 1);
    EXPECT_EQ(again, count);
    if (std::string(c.key) == "ones") {
      EXPECT_EQ(ints, std::vector<std::int32_t>(kCommaFields / 2, 1));
    }

    std::int32_t items = -1, maxLen = -1;
    const bool listed = p->GetStringList(p.host(), nullptr, "S", c.key, &items, &maxLen) == 1;
    if (c.strings >= 0) {
      ASSERT_TRUE(listed) << c.key;
      EXPECT_EQ(items, c.strings) << c.key;
    }
    if (!listed) {
      EXPECT_EQ(items, 0);
      continue;
    }
    ASSERT_GE(maxLen, 1);
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> pointers;
    for (std::int32_t i = 0; i < items; ++i) {
      storage.emplace_back(new char[static_cast<std::size_t>(maxLen)]);
      pointers.push_back(storage.back().get());
    }
    std::int32_t againItems = -1, againMaxLen = -1;
    ASSERT_EQ(p->GetStringList(p.host(), pointers.data(), "S", c.key, &againItems, &againMaxLen), 1);
    EXPECT_EQ(againItems, items);
    EXPECT_EQ(againMaxLen, maxLen);
    for (char* item : pointers) EXPECT_LT(std::strlen(item), static_cast<std::size_t>(maxLen)) << c.key;
  }
}

TEST(ListSetters, CountsBeyondTheTextLimitAndBelowZeroKeepTheTextSound) {
  std::vector<std::int32_t> many(100000, INT_MIN);
  for (const std::int32_t count : {-1, INT_MIN, 21, 22, 100000}) {
    TestHandler p("[S]\r\nk=old\r\n");
    const ProfileTruth result = p->SetIntList(p.host(), "S", "k", many.data(), count);
    const std::string text = p.Text();
    if (count <= 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(text, "[S]\r\nk=   \r\n") << "a count of 0 or less writes the empty value";
      continue;
    }
    if (result == 0) {
      EXPECT_EQ(text, "[S]\r\nk=old\r\n") << count;
      continue;
    }
    // The whole list is one value on the key's own line.
    ASSERT_EQ(text.rfind("[S]\r\nk=-2147483648,", 0), 0u) << count;
    EXPECT_EQ(text.find_first_of("\r\n", 5), text.size() - 2) << count;
    if (count > 22) continue;  // too long for a getter's buffer
    p->Reload(p.host());
    std::int32_t read = 0;
    EXPECT_EQ(p->GetIntList(p.host(), nullptr, "S", "k", &read), 1);
    EXPECT_EQ(read, count);
  }
}

}  // namespace
