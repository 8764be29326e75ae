// The section index through GetString, HasSection, Reload and its
// enumeration: what a rebuild stores and how lookups answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "index/section_index.h"
#include "support/test_handler.h"

namespace {

using testing_support::TestHandler;

class SectionIndex : public ::testing::Test {
 protected:
  std::int32_t Load(const std::string& text) {
    return handler_->OpenMemory(handler_.host(), text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
  }
  // The value GetString gives, or "<none>".
  std::string Get(const std::string& section, const std::string& key) {
    char out[4096];
    return handler_->GetString(handler_.host(), section.c_str(), key.c_str(), out, sizeof out) ? out : "<none>";
  }
  const section_index::SectionIndex& Index() const { return *handler_.handler().Index(); }

  TestHandler handler_;
};

TEST_F(SectionIndex, ATextWithoutSectionsHoldsOnlyThePlaceholder) {
  for (const char* text : {"", "k=v\r\nno sections\r\n", "  [indented]\r\n[open\r\n"}) {
    EXPECT_EQ(Load(text), 0) << text;
    EXPECT_EQ(handler_->Reload(handler_.host()), 0);
    ASSERT_NE(handler_.handler().Index(), nullptr);
    EXPECT_EQ(Index().EntryCount(), 1u);
    EXPECT_FALSE(Index().EntryHasName(0));
    EXPECT_EQ(Index().KeyCount(0), 0u);
    EXPECT_FALSE(handler_->HasSection(handler_.host(), ""));
    EXPECT_EQ(Get("", "k"), "<none>");
  }
}

TEST_F(SectionIndex, NamesAndKeysAreStoredLowerCasedAndFoundInAnyCase) {
  ASSERT_EQ(Load("[Main]\r\nWidth=5\r\n"), 1);
  EXPECT_EQ(Index().EntryName(0), "main");
  EXPECT_EQ(Index().Key(0, 0), "width");
  EXPECT_EQ(Get("MAIN", "WIDTH"), "5");
  EXPECT_EQ(Get("main", "width"), "5");
  EXPECT_TRUE(handler_->HasSection(handler_.host(), "mAiN"));
  EXPECT_FALSE(handler_->HasSection(handler_.host(), "Mai"));
}

TEST_F(SectionIndex, OnlyAsciiLettersMatchRegardlessOfCaseAtEveryLengthAndPosition) {
  // Names are folded several bytes at a time; a byte that differs from
  // another by the case bit alone ('@' and '`', '[' and '{', letters with
  // the high bit set) must still tell the names apart.
  struct Pair {
    char stored;
    char queried;
    bool matches;
  };
  const Pair pairs[] = {{'A', 'a', true},     {'z', 'Z', true},      {'M', 'M', true},       {'@', '`', false},
                        {'[', '{', false},    {'^', '~', false},     {'\xC1', '\xE1', false}, {'\xDA', '\xFA', false},
                        {'\xFF', '\xDF', false}};
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const Pair& pair : pairs) {
        std::string name(length, 'q');
        std::string queriedName(length, 'Q');
        name[at] = pair.stored;
        queriedName[at] = pair.queried;
        // A key line may not begin with '['.
        const std::string key = "k" + name;
        const std::string queriedKey = "K" + queriedName;
        ASSERT_GE(Load("[" + name + "]\r\n" + key + "=v\r\n"), 1);  // "[[q]" is two headers
        const std::string where = std::to_string(length) + " " + std::to_string(at) + " " + pair.stored;
        EXPECT_TRUE(handler_->HasSection(handler_.host(), name.c_str())) << where;
        EXPECT_EQ(Get(name, key), "v") << where;
        const std::string expected = pair.matches ? "v" : "<none>";
        EXPECT_EQ(handler_->HasSection(handler_.host(), queriedName.c_str()), pair.matches) << where;
        EXPECT_EQ(Get(queriedName, key), expected) << where;
        EXPECT_EQ(Get(name, queriedKey), expected) << where;
      }
    }
  }
}

TEST_F(SectionIndex, ValuesAreCleanedWithBothOptions) {
  struct Case {
    const char* line;
    const char* value;
  };
  const Case cases[] = {
      {"k=  \"abc\"  ; note", "abc"},
      {"k=a\\;b", "a;b"},
      {"k=\"a;b\"", "\"a"},
      {"k=\" keep \"", " keep "},
      {"k=\ttab\t", "\ttab\t"},
      {"k=", ""},
      {"  k  =1", "1"},
  };
  for (const Case& c : cases) {
    Load(std::string("[S]\r\n") + c.line + "\r\n");
    EXPECT_EQ(Get("S", "k"), c.value) << c.line;
  }
}

TEST_F(SectionIndex, GetStringNeedsRoomForTheValueAndItsNul) {
  Load("[S]\r\nk=abcd\r\n");
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_FALSE(handler_->GetString(handler_.host(), "S", "k", out, 4));
  EXPECT_FALSE(handler_->GetString(handler_.host(), "S", "k", out, 0));
  EXPECT_FALSE(handler_->GetString(handler_.host(), "S", "k", out, -1));
  EXPECT_EQ(out[0], '#');
  EXPECT_TRUE(handler_->GetString(handler_.host(), "S", "k", out, 5));
  EXPECT_STREQ(out, "abcd");
}

TEST_F(SectionIndex, SectionsWithEqualNamesBothHoldTheKeysOfTheFirst) {
  ASSERT_EQ(Load("[A]\r\nfirst=1\r\nshared=a\r\n[a]\r\nsecond=2\r\nshared=b\r\n"), 2);
  ASSERT_EQ(Index().EntryCount(), 2u);
  for (std::uint32_t entry = 0; entry < 2; ++entry) {
    EXPECT_EQ(Index().EntryName(entry), "a");
    ASSERT_EQ(Index().KeyCount(entry), 2u);
    EXPECT_EQ(Index().Key(entry, 0), "first");
  }
  EXPECT_EQ(Get("a", "shared"), "a");
  EXPECT_EQ(Get("a", "second"), "<none>");
}

TEST_F(SectionIndex, TheFirstOfEqualKeysWinsAndEveryKeyLineIsARecord) {
  Load("[S]\r\nk=first\r\n; comment\r\nK=second\r\nbare\r\n");
  ASSERT_EQ(Index().KeyCount(0), 4u);
  EXPECT_EQ(Index().Key(0, 1), "");  // the comment line, behind the key before it
  EXPECT_EQ(Index().Key(0, 3), "bare");
  EXPECT_EQ(Index().Value(0, 3), "");
  EXPECT_EQ(Get("S", "k"), "first");
  EXPECT_EQ(Get("S", "bare"), "");
  EXPECT_EQ(Get("S", ""), "");
}

TEST_F(SectionIndex, KeyLinesWithoutAFittingValueHoldTheEmptyValue) {
  const std::string longValue(PROFILE_MAX_VALUE_LENGTH + 1, 'v');
  const std::string fitting(PROFILE_MAX_VALUE_LENGTH, 'w');
  Load("[S]\r\na=1\r\nlong=" + longValue + "\r\nnoequals\r\nfit=" + fitting + "\r\n");
  EXPECT_EQ(Get("S", "long"), "");
  EXPECT_EQ(Get("S", "noequals"), "");
  EXPECT_EQ(Get("S", "fit"), fitting);
}

TEST_F(SectionIndex, NamesAndKeysAreCutToTheLongestNameAndLongerQueriesFindNothing) {
  const std::string longest(PROFILE_MAX_NAME_LENGTH, 'n');
  const std::string key300(300, 'k');
  Load("[" + longest + "x]\r\n" + key300 + "=v\r\n[" + longest + "]\r\n" + key300 + "=w\r\n");
  ASSERT_EQ(Index().EntryCount(), 2u);
  // Both entries carry the cut name; the first header's whole name is
  // longer, so both read the keys of the header named exactly that.
  EXPECT_EQ(Index().EntryName(0), longest);
  EXPECT_EQ(Index().Key(0, 0), key300.substr(0, PROFILE_MAX_NAME_LENGTH));
  EXPECT_EQ(Index().Value(0, 0), "w");
  EXPECT_EQ(Get(longest, key300.substr(0, PROFILE_MAX_NAME_LENGTH)), "w");
  EXPECT_EQ(Get(longest, key300), "<none>");
  EXPECT_EQ(Get(longest + "x", key300.substr(0, PROFILE_MAX_NAME_LENGTH)), "<none>");
  EXPECT_TRUE(handler_->HasSection(handler_.host(), longest.c_str()));
  EXPECT_FALSE(handler_->HasSection(handler_.host(), (longest + "x").c_str()));
}

TEST_F(SectionIndex, ACutNameWithoutAnExactHeaderHoldsNoKeys) {
  Load("[" + std::string(300, 'n') + "]\r\nk=v\r\n");
  ASSERT_EQ(Index().EntryCount(), 1u);
  EXPECT_TRUE(Index().EntryHasName(0));
  EXPECT_EQ(Index().KeyCount(0), 0u);
}

TEST_F(SectionIndex, TheIndexStaysAsBuiltUntilTheNextRebuild) {
  Load("[S]\r\nk=old\r\n[Gone]\r\nx=1\r\n");
  ASSERT_TRUE(handler_->SetString(handler_.host(), "S", "k", "new"));
  ASSERT_TRUE(handler_->SetString(handler_.host(), "S", "added", "1"));
  ASSERT_TRUE(handler_->DeleteSection(handler_.host(), "Gone"));
  EXPECT_EQ(Get("S", "k"), "old");
  EXPECT_EQ(Get("S", "added"), "<none>");
  EXPECT_TRUE(handler_->HasSection(handler_.host(), "Gone"));

  EXPECT_EQ(handler_->Reload(handler_.host()), 1);
  EXPECT_EQ(Get("S", "k"), "new");
  EXPECT_EQ(Get("S", "added"), "1");
  EXPECT_FALSE(handler_->HasSection(handler_.host(), "Gone"));
}

TEST_F(SectionIndex, HeadersOfOneBracketRunShareTheirBody) {
  ASSERT_EQ(Load("[[a]\r\nk=1\r\n"), 2);
  EXPECT_EQ(Index().EntryName(0), "[a");
  EXPECT_EQ(Index().EntryName(1), "a");
  EXPECT_EQ(Get("[a", "k"), "1");
  EXPECT_EQ(Get("a", "k"), "1");
}

TEST_F(SectionIndex, ManySectionsAndKeysAreAllFound) {
  std::string text;
  for (int s = 0; s < 300; ++s) {
    text += "[Section" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 40; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(s * 1000 + k) + "\r\n";
  }
  ASSERT_EQ(Load(text), 300);
  for (int s = 0; s < 300; s += 7) {
    for (int k = 0; k < 40; k += 3) {
      EXPECT_EQ(Get("section" + std::to_string(s), "KEY" + std::to_string(k)), std::to_string(s * 1000 + k));
    }
    EXPECT_EQ(Get("section" + std::to_string(s), "Key40"), "<none>");
  }
  // Names no header has stop at an empty entry slot, in a table two
  // thirds full.
  for (int s = 0; s < 300; ++s) {
    EXPECT_FALSE(Index().HasSection(("section" + std::to_string(s) + "x").c_str())) << s;
    EXPECT_EQ(Get("xsection" + std::to_string(s), "Key0"), "<none>") << s;
  }
  EXPECT_FALSE(Index().HasSection("section300"));
}

TEST_F(SectionIndex, ShortLinesLongRecordsAndRepeatedKeysAllStayFindable) {
  // Lines of a few bytes take more room in the index than in the text;
  // long values and repeated keys are kept apart.
  std::string text = "[S]\n";
  for (int k = 0; k < 20000; ++k) text += std::to_string(k) + "=" + std::to_string(k % 10) + "\n";
  const std::string longValue(300, 'L');
  text += "long=" + longValue + "\n0=again\nlong=other\n";
  ASSERT_EQ(Load(text), 1);
  ASSERT_EQ(Index().KeyCount(0), 20003u);
  for (int k = 0; k < 20000; k += 13) EXPECT_EQ(Get("s", std::to_string(k)), std::to_string(k % 10));
  EXPECT_EQ(Get("s", "long"), longValue);
  EXPECT_EQ(Get("s", "0"), "0");
  EXPECT_EQ(Index().Key(0, 20001), "0");
  EXPECT_EQ(Index().Value(0, 20001), "again");
  EXPECT_EQ(Index().Value(0, 20002), "other");
}

TEST_F(SectionIndex, RepeatedKeysOfLargeListsNeverHideTheFirst) {
  // Every key of a large list is written again further on with a shorter
  // value, which would fit buckets that the first one's record passed; the
  // next list, of the same keys, is a list of its own.
  std::string text = "[Large]\n";
  const std::string firstValue(40, 'f');
  for (int k = 0; k < 30000; ++k) {
    text += "k" + std::to_string(k) + "=" + firstValue + "\n";
    if (k % 3 == 2) text += "k" + std::to_string(k - 2) + "=x\n";
  }
  text += "[Next]\n";
  for (int k = 0; k < 100; ++k) text += "k" + std::to_string(k) + "=" + std::to_string(k) + "\n";
  ASSERT_EQ(Load(text), 2);
  for (int k = 0; k < 30000; ++k) ASSERT_EQ(Get("Large", "k" + std::to_string(k)), firstValue) << k;
  for (int k = 0; k < 100; ++k) EXPECT_EQ(Get("Next", "k" + std::to_string(k)), std::to_string(k)) << k;
}

TEST_F(SectionIndex, RecordsOfMoreThanHalfABucketAreAllFound) {
  // No two such records share a bucket, so the table runs out of buckets
  // with room while most of its bytes are free; such a text used to fail
  // to load as if memory had run out.
  for (const std::size_t valueLength : {57u, 73u, 100u}) {
    std::string text = "[S]\r\n";
    for (int k = 0; k < 20000; ++k) text += "k" + std::to_string(100000 + k) + "=" + std::string(valueLength, 'v') + "\r\n";
    ASSERT_EQ(Load(text), 1) << valueLength;
    ASSERT_EQ(Index().KeyCount(0), 20000u);
    for (int k = 0; k < 20000; k += 97) {
      EXPECT_EQ(Get("S", "k" + std::to_string(100000 + k)), std::string(valueLength, 'v')) << valueLength << " " << k;
    }
  }
}

TEST_F(SectionIndex, InACrowdedTableEveryKeyIsFoundAndNoMissingOne) {
  // Records of more than half a bucket take one each, so most records lie
  // behind full buckets, some far behind their home, and a search must go
  // on exactly as far as a record of its key may lie. Missing keys of
  // every length class stop somewhere on the way and must find nothing.
  for (const std::size_t valueLength : {57u, 90u}) {
    std::string text = "[S]\r\n";
    for (int k = 0; k < 5000; ++k) text += "k" + std::to_string(k) + "=" + std::string(valueLength, 'v') + "\r\n";
    for (int k = 0; k < 5000; k += 10) text += "k" + std::to_string(k) + "=again\r\n";
    ASSERT_EQ(Load(text), 1) << valueLength;
    for (int k = 0; k < 5000; ++k) {
      const std::string key = "k" + std::to_string(k);
      ASSERT_EQ(Get("S", key), std::string(valueLength, 'v')) << valueLength << " " << key;
      ASSERT_EQ(Get("S", key + "x"), "<none>") << valueLength << " " << key;
      ASSERT_EQ(Get("S", "q" + std::to_string(k)), "<none>") << valueLength << " " << key;
    }
    EXPECT_EQ(Index().KeyCount(0), 5500u);
    EXPECT_EQ(Index().Value(0, 5000), "again");
  }
}

TEST_F(SectionIndex, RecordsAsLongAsABucketFindRoomBehindManyShortOnes) {
  // 50,000 short key lines leave hardly a bucket empty, and a record as
  // long as a bucket's room needs an empty one: the table must grow while
  // far from crowded.
  std::string text = "[S]\r\n";
  for (int k = 0; k < 50000; ++k) text += "s" + std::to_string(100000 + k) + "\r\n";
  const std::string value(115, 'v');  // with the 5-byte header and a 6-byte key: 126 bytes
  for (int k = 0; k < 1000; ++k) text += "L" + std::to_string(10000 + k) + "=" + value + "\r\n";
  ASSERT_EQ(Load(text), 1);
  ASSERT_EQ(Index().KeyCount(0), 51000u);
  for (int k = 0; k < 1000; k += 7) EXPECT_EQ(Get("S", "L" + std::to_string(10000 + k)), value) << k;
  for (int k = 0; k < 50000; k += 101) EXPECT_EQ(Get("S", "s" + std::to_string(100000 + k)), "") << k;
}

}  // namespace
