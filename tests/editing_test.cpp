// SetString, DeleteSection and DeleteKey: the exact texts they leave, the
// dirty flag, the stale index, and round trips through a file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using testing_support::TestHandler;

// One SetString call on a fresh handler. Both texts are whole, so a stray change outside the
// edited line fails the case too.
struct SetCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// The cases fix where a piece goes. A new section is appended with a line break in front, which
// makes a blank line if the text already ended in one. A new key goes to the body start, behind
// blank lines that follow the header. An old value is overwritten up to its line end and padded
// with spaces: "1 ; note" is 8 characters, so "22" gets 6 spaces and nothing behind it moves. Only
// a longer value makes the text grow.
TEST(SetString, WritesThePiecesAndOverwritesInPlace) {
  const SetCase cases[] = {
      {"new section after a final line break", "[A]\r\na=1\r\n", "S", "k", "v", "[A]\r\na=1\r\n\r\n[S]\r\nk=v\r\n"},
      {"new section without a final line break", "[A]\r\na=1", "S", "k", "v", "[A]\r\na=1\r\n[S]\r\nk=v\r\n"},
      {"new key is the body's first line", "[S]\r\na=1\r\nb=2\r\n", "s", "k", "v", "[S]\r\nk=v\r\na=1\r\nb=2\r\n"},
      {"new key in an empty section before the next", "[S]\r\n\r\n[T]\r\nx=1\r\n", "S", "k", "v",
       "[S]\r\n\r\nk=v\r\n[T]\r\nx=1\r\n"},
      {"new key behind a header that ends the text", "[A]\r\n[S]", "S", "k", "v", "[A]\r\n[S]k=v\r\n"},
      {"shorter value is blanked", "[S]\r\nk=12345\r\n", "S", "k", "9", "[S]\r\nk=9    \r\n"},
      {"comment behind the value is blanked", "[S]\r\nk=1 ; note\r\n", "S", "k", "22", "[S]\r\nk=22      \r\n"},
      {"longer value grows its line", "[S]\r\nk=1\r\nm=2\r\n", "S", "k", "123", "[S]\r\nk=123\r\nm=2\r\n"},
      {"empty old value", "[S]\r\nk=\r\n", "S", "k", "abc", "[S]\r\nk=abc\r\n"},
      {"empty new value", "[S]\r\nk=abc\r\n", "S", "k", "", "[S]\r\nk=   \r\n"},
      {"longer value on the last line", "[S]\r\nk=1", "S", "K", "22", "[S]\r\nk=22"},
      {"';' written unchanged", "[S]\r\nk=1\r\n", "S", "k", "a;b", "[S]\r\nk=a;b\r\n"},
      {"key found behind a space", "[S]\r\nx=the k=1\r\n", "S", "k", "22", "[S]\r\nx=the k=22\r\n"},
      {"'k = 1' is not found: a new line", "[S]\r\nk = 1\r\n", "S", "k", "2", "[S]\r\nk=2\r\nk = 1\r\n"},
      {"first section of that name", "[S]\r\nk=1\r\n[s]\r\nk=2\r\n", "S", "k", "3", "[S]\r\nk=3\r\n[s]\r\nk=2\r\n"},
      {"key of the next section is not used", "[S]\r\na=1\r\n[T]\r\nk=1\r\n", "S", "k", "2",
       "[S]\r\nk=2\r\na=1\r\n[T]\r\nk=1\r\n"},
  };
  for (const auto& c : cases) {
    TestHandler profile(c.before);
    EXPECT_EQ(profile->SetString(profile.host(), c.section, c.key, c.value), 1) << c.name;
    EXPECT_EQ(profile.Text(), c.after) << c.name;
    // The length is kept apart from the characters and has to count the padding spaces as well.
    EXPECT_EQ(profile.View().length, c.after.size()) << c.name;
    EXPECT_TRUE(profile.Dirty()) << c.name;
  }
}

// With no text to append to, the section piece still begins with its line break: 2 characters for
// that, 5 for the header line and 5 for the key line make the 12 checked below. Index 12 must then
// hold the terminator.
TEST(SetString, OnAHandlerWithoutTextBuildsTheSectionPiece) {
  TestHandler profile;
  EXPECT_EQ(profile->SetString(profile.host(), "S", "k", "v"), 1);
  EXPECT_EQ(profile.Text(), "\r\n[S]\r\nk=v\r\n");
  EXPECT_EQ(profile.View().length, 12u);
  EXPECT_EQ(profile->GetText(profile.host())[12], '\0');
  EXPECT_EQ(profile->GetSectionCount(profile.host()), 1);
}

// The comparison ignores case for the value as well as for the names. A set that changes only the
// case of a value therefore reports success but writes nothing and leaves the dirty flag clear.
TEST(SetString, EqualIndexedValueChangesNothing) {
  TestHandler profile("[S]\r\nk=abc\r\n");
  EXPECT_EQ(profile->SetString(profile.host(), "s", "K", "ABC"), 1);
  EXPECT_EQ(profile.Text(), "[S]\r\nk=abc\r\n");
  EXPECT_FALSE(profile.Dirty());
}

// The first set changes the text to 2 while the index still says 1. The second asks for 1, matches
// the index and returns 1 without writing, so the text keeps 2. Setting a value back needs a
// Reload in between.
TEST(SetString, ComparesWithTheIndexNotTheText) {
  TestHandler profile("[S]\r\nk=1\r\n");
  EXPECT_EQ(profile->SetString(profile.host(), "S", "k", "2"), 1);
  EXPECT_EQ(profile->SetString(profile.host(), "S", "k", "1"), 1);  // equal to the indexed value
  EXPECT_EQ(profile.Text(), "[S]\r\nk=2\r\n");
  EXPECT_EQ(profile.Indexed("S", "k"), "1");
}

// At 1024 characters the shortcut for equal values no longer applies. The same value is written
// over itself, which shows only in the dirty flag, as the text comes out identical.
TEST(SetString, IndexedValueTooLongToCompareIsRewritten) {
  const std::string value(1024, 'x');
  TestHandler profile("[S]\r\nk=" + value + "\r\n");
  ASSERT_EQ(profile.Indexed("S", "k"), value);
  EXPECT_EQ(profile->SetString(profile.host(), "S", "k", value.c_str()), 1);
  EXPECT_TRUE(profile.Dirty());
  EXPECT_EQ(profile.Text(), "[S]\r\nk=" + value + "\r\n");
}

// A null value is turned down with 0 and does not delete the key; deleting has calls of its own.
TEST(SetString, NullValueChangesNothing) {
  TestHandler profile("[S]\r\nk=1\r\n");
  EXPECT_EQ(profile->SetString(profile.host(), "S", "k", nullptr), 0);
  EXPECT_EQ(profile.Text(), "[S]\r\nk=1\r\n");
  EXPECT_FALSE(profile.Dirty());
}

// A line break inside a piece would start a new line in the text: the value "1\r\n[T]" would add a
// header of its own. A lone \r or \n is enough for a refusal, whether the section and key exist
// already or would be new.
TEST(SetString, RefusesLineBreaksInSectionKeyOrValue) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S\r\n[T", "k", "v"}, {"S", "k\nx", "v"}, {"S", "k", "1\r\n[T]"}, {"S", "k", "1\r"},
      {"New\n", "k", "v"},   {"S", "new\r", "v"},
  };
  for (const auto& c : cases) {
    TestHandler profile("[S]\r\nk=1\r\n");
    EXPECT_EQ(profile->SetString(profile.host(), c.section, c.key, c.value), 0) << c.section << c.key << c.value;
    EXPECT_EQ(profile.Text(), "[S]\r\nk=1\r\n");
    EXPECT_FALSE(profile.Dirty());
  }
  // The setters for numbers return 0 for such names too and leave the text as it was.
  TestHandler profile("[S]\r\nk=1\r\n");
  EXPECT_EQ(profile->SetInt(profile.host(), "S", "k\n", 5), 0);
  EXPECT_EQ(profile->SetIntList(profile.host(), "S\r", "k", nullptr, 0), 0);
  EXPECT_EQ(profile.Text(), "[S]\r\nk=1\r\n");
}

TEST(SetString, WritesLongPiecesWhole) {
  const std::string section(1500, 's');
  const std::string key(1200, 'k');
  const std::string value(1600, 'v');
  // Key, '=' and value come to 1200 + 1 + 1600 = 2801 characters. They must fit the limit for one
  // key line, or the GetKeyAt call below could not return them whole.
  ASSERT_LE(key.size() + 1 + value.size(), std::size_t{PROFILE_MAX_KEY_LINE_LENGTH}) << "one GetKeyAt piece";
  TestHandler profile("[S]\r\nk=1\r\n");
  // Each set takes a different path: a new section at the end, a new key at a body start, and an
  // old value that grows in place.
  ASSERT_EQ(profile->SetString(profile.host(), section.c_str(), key.c_str(), value.c_str()), 1);
  ASSERT_EQ(profile->SetString(profile.host(), "S", key.c_str(), value.c_str()), 1);
  ASSERT_EQ(profile->SetString(profile.host(), "S", "k", value.c_str()), 1);  // grows by 1599
  EXPECT_EQ(profile.Text(), "[S]\r\n" + key + "=" + value + "\r\nk=" + value + "\r\n\r\n[" + section + "]\r\n" +
                                key + "=" + value + "\r\n");
  std::string readKey(4096, '\0'), readValue(4096, '\0');
  ASSERT_EQ(profile->GetKeyAt(profile.host(), section.c_str(), 0, readKey.data(), 4096, readValue.data(), 4096), 1);
  // The string keeps its size of 4096 whatever was read, so the comparison goes through c_str(),
  // which ends at the terminator.
  EXPECT_EQ(readKey.c_str(), key);
  EXPECT_EQ(readValue.c_str(), value);
}

// Indexed and HasSection answer from the index, GetSectionCount from the text. Between an edit and
// the next Reload the two may disagree: the new section T is counted but not found by name.
TEST(SetString, LeavesTheIndexStaleUntilReload) {
  TestHandler profile("[S]\r\nk=1\r\n");
  ASSERT_EQ(profile->SetString(profile.host(), "S", "k", "2"), 1);
  ASSERT_EQ(profile->SetString(profile.host(), "T", "n", "3"), 1);
  EXPECT_EQ(profile.Indexed("S", "k"), "1");
  EXPECT_EQ(profile.Indexed("T", "n"), "<missing>");
  EXPECT_EQ(profile->HasSection(profile.host(), "t"), 0);
  EXPECT_EQ(profile->GetSectionCount(profile.host()), 2);  // the scanners see the edit at once
  EXPECT_EQ(profile->Reload(profile.host()), 2);
  EXPECT_EQ(profile.Indexed("S", "k"), "2");
  EXPECT_EQ(profile.Indexed("T", "n"), "3");
}

// More additions than may wait at once (16,384 in all): the lines waiting
// are placed on the way, and every later addition still lands behind its
// own header.
TEST(SetString, MoreAdditionsThanMayWaitLandWhereEachBelongs) {
  std::string before, after;
  // 17000 sections with one addition each exceed the total limit, while each body start gets a
  // single line. This tests the limit over all sections and not the one per section.
  for (int i = 0; i < 17000; ++i) {
    const std::string header = "[S" + std::to_string(i) + "]\r\n";
    before += header + "x=0\r\n";
    // The new line belongs directly behind its own header, in front of x=0. A line placed with an
    // offset not moved along by earlier placements would show up here in a wrong section.
    after += header + "n=" + std::to_string(i) + "\r\nx=0\r\n";
  }
  TestHandler profile(before);
  for (int i = 0; i < 17000; ++i) {  // in text order, so placing moves every later section
    const std::string section = "S" + std::to_string(i);
    ASSERT_EQ(profile->SetString(profile.host(), section.c_str(), "n", std::to_string(i).c_str()), 1) << i;
  }
  EXPECT_EQ(profile.Text(), after);
}

// More additions to one section than may wait at one body start (4,096):
// placed on the way, each still goes in front of the ones before.
TEST(SetString, MoreAdditionsToOneSectionThanMayWaitThereStandNewestFirst) {
  // The section behind [S] shows whether the waiting lines stay in front of the old key and out of
  // the next section.
  TestHandler profile("[S]\r\nk=1\r\n[T]\r\n");
  std::string lines;
  for (int i = 0; i < 4500; ++i) {
    const std::string key = "n" + std::to_string(i);
    ASSERT_EQ(profile->SetString(profile.host(), "S", key.c_str(), "v"), 1) << i;
    // Each key is new, so every set adds a line. Putting it at the front builds the expected
    // order, newest first.
    lines.insert(0, key + "=v\r\n");
  }
  EXPECT_EQ(profile.Text(), "[S]\r\n" + lines + "k=1\r\n[T]\r\n");
}

// Additions to one section wait together in front of its body; each one
// still reads the lines waiting before it as if they stood in the text.
TEST(SetString, AdditionsToOneSectionReadTheLinesWaitingThere) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> sets;  // key, value; all into [S]
    std::string after;
  };
  // In the second case "A" matches the waiting a=1 regardless of case and grows it where it
  // stands, behind b. In the fourth, the space that begins " s=1" counts as blank space behind the
  // header, so the body now starts after it and t=2 goes between that space and the s.
  const std::vector<Case> cases = {
      {"each in front of the last", "[S]\r\nk=1\r\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}},
       "[S]\r\nc=3\r\nb=2\r\na=1\r\nk=1\r\n"},
      {"a waiting key set again", "[S]\r\nk=1\r\n", {{"a", "1"}, {"b", "2"}, {"A", "22"}},
       "[S]\r\nb=2\r\na=22\r\nk=1\r\n"},
      {"a key found behind a space in a waiting value", "[S]\r\nk=1\r\n", {{"a", "p x=1"}, {"x", "9"}},
       "[S]\r\na=p x=9\r\nk=1\r\n"},
      {"a waiting key beginning with a space moves the body start", "[S]\r\nk=1\r\n", {{" s", "1"}, {"t", "2"}},
       "[S]\r\n t=2\r\ns=1\r\nk=1\r\n"},
      // The first key of the body, unreadable behind ']' or a tab, is read
      // behind the line break of a line placed in front of it.
      {"no line break behind the header", "[S]k=1\r\n", {{"a", "1"}, {"k", "2"}}, "[S]a=1\r\nk=2\r\n"},
      {"a tab behind the header", "[S]\tk=1\r\n", {{"a", "1"}, {"k", "2"}}, "[S]\ta=1\r\nk=2\r\n"},
  };
  for (const Case& c : cases) {
    TestHandler profile(c.text);
    // The text is read only once, after the last set, so that a line can still be waiting when the
    // next set looks for its key.
    for (const auto& [key, value] : c.sets) {
      ASSERT_EQ(profile->SetString(profile.host(), "S", key.c_str(), value.c_str()), 1) << c.name << ": " << key;
    }
    EXPECT_EQ(profile.Text(), c.after) << c.name;
  }
}

// Reload skips the rebuild while the text is as the index saw it, so every
// kind of edit must count as a change.
TEST(SetString, EveryKindOfEditIsSeenByTheNextReload) {
  // An edit not counted as a change would let Reload keep the old index, and the lookups would go
  // on giving the old values.
  struct ReloadCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;  // null: a deletion (of the section when key is null)
  };
  const ReloadCase cases[] = {
      {"value overwritten", "S", "k", "2"},     {"value grown", "S", "k", "222"},
      {"key added to a section", "S", "n", "3"}, {"section added", "T", "n", "3"},
      {"key deleted", "S", "k", nullptr},        {"section deleted", "S", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    TestHandler profile("[S]\r\nk=1\r\n");
    // Brings index and text into step first. From here only the edit itself can give the next
    // Reload a reason to rebuild.
    ASSERT_EQ(profile->Reload(profile.host()), 1) << c.name;  // nothing changed yet
    // The null members choose the call: a value means SetString, a key without a value DeleteKey,
    // and neither of them DeleteSection.
    const int result = c.value != nullptr ? profile->SetString(profile.host(), c.section, c.key, c.value)
                       : c.key != nullptr ? profile->DeleteKey(profile.host(), c.section, c.key)
                                          : profile->DeleteSection(profile.host(), c.section);
    ASSERT_EQ(result, 1) << c.name;
    // A handler made from the edited text has an index with no history, so it supplies the
    // expected count and values for every kind of edit.
    const TestHandler fresh(profile.Text());
    EXPECT_EQ(profile->Reload(profile.host()), fresh->GetSectionCount(fresh.host())) << c.name;
    // Looks up all four pairs, present or not. Entries that should be gone or were never added
    // must be missing on both sides.
    for (const char* key : {"k", "n"}) {
      for (const char* section : {"S", "T"}) {
        EXPECT_EQ(profile.Indexed(section, key), fresh.Indexed(section, key)) << c.name << " [" << section << "] " << key;
      }
    }
  }
}

// The header ends the text without a line break, so the key line is written directly behind the
// ']'. Reading by position finds such a key, but the search by name wants a line break or a space
// in front of it.
TEST(SetString, KeyWrittenBehindAHeaderIsReadButNotFoundAgain) {
  TestHandler profile("[A]\r\n[S]");
  ASSERT_EQ(profile->SetString(profile.host(), "S", "k", "v"), 1);
  // Empty to begin with, so that a failed read compares as an empty string and not as leftover
  // bytes.
  char key[64] = "", value[64] = "";
  EXPECT_EQ(profile->GetKeyAt(profile.host(), "S", 0, key, sizeof key, value, sizeof value), 1);
  EXPECT_STREQ(key, "k");
  EXPECT_STREQ(value, "v");
  // A ']' stands before the key, so the next set inserts another line.
  ASSERT_EQ(profile->SetString(profile.host(), "S", "k", "w"), 1);
  // The second line went in at the same body start and pushed the first one down, so the newer
  // value comes first in the text.
  EXPECT_EQ(profile.Text(), "[A]\r\n[S]k=w\r\nk=v\r\n");
}

TEST(SetString, RoundTripsThroughAFile) {
  testing_support::TempDir dir;
  const std::string path = dir.File("edit.ini");
  // "k = 1" has spaces around the '=', which SetString does not match. The set below therefore
  // adds a second k in front of it.
  testing_support::WriteFile(path, "[S]\r\nk = 1\r\nlist=1,2\r\n");
  {
    TestHandler profile;
    // Open reports success with 0, unlike Save and the setters, which return 1.
    ASSERT_EQ(profile->Open(profile.host(), path.c_str()), 0);
    ASSERT_EQ(profile->SetString(profile.host(), "S", "k", "2"), 1);
    ASSERT_EQ(profile->SetString(profile.host(), "S", "list", "a;b"), 1);
    ASSERT_EQ(profile->SetString(profile.host(), "New", "x", "\"q\""), 1);
    ASSERT_EQ(profile->Save(profile.host()), 1);
    EXPECT_FALSE(profile.Dirty());
    EXPECT_EQ(profile.Indexed("S", "k"), "2");  // Save rebuilt the index
  }
  // Read after the first handler is gone, so the comparison sees what Save left on disk. Quotes
  // and ';' are written as given; it is reading them back that strips the quotes and cuts at the
  // ';'.
  EXPECT_EQ(testing_support::ReadFile(path), "[S]\r\nk=2\r\nk = 1\r\nlist=a;b\r\n\r\n[New]\r\nx=\"q\"\r\n");
  TestHandler reopened;
  ASSERT_EQ(reopened->Open(reopened.host(), path.c_str()), 0);
  EXPECT_EQ(reopened.Indexed("S", "k"), "2");     // the first in text order
  EXPECT_EQ(reopened.Indexed("S", "list"), "a");  // cut at the ';'
  EXPECT_EQ(reopened.Indexed("new", "X"), "q");
}

TEST(SetString, ManyInsertionsAtBothEndsKeepTheTextExact) {
  // Insertions near the start move the head into spare room before the
  // text, those near the end move the tail; both must leave the same text.
  std::string expectedFirst, expectedLast;
  // [Middle] receives no key. It lies between the two places of insertion and must come through
  // unchanged whichever side is moved.
  TestHandler profile("[First]\r\n[Middle]\r\nm=1\r\n[Last]\r\n");
  for (int i = 0; i < 300; ++i) {
    const std::string key = "k" + std::to_string(i);
    // Lengths run from 0 to 36 and start over, so the insertions differ in size and some values
    // are empty.
    const std::string value(static_cast<std::size_t>(i % 37), 'v');
    // Two of three keys go to the first section, so both ends are used in turn and neither kind of
    // move runs alone.
    const bool first = i % 3 != 0;
    ASSERT_EQ(profile->SetString(profile.host(), first ? "First" : "Last", key.c_str(), value.c_str()), 1);
    (first ? expectedFirst : expectedLast).insert(0, key + "=" + value + "\r\n");
  }
  EXPECT_EQ(profile.Text(), "[First]\r\n" + expectedFirst + "[Middle]\r\nm=1\r\n[Last]\r\n" + expectedLast);
  EXPECT_EQ(profile->GetText(profile.host())[profile.View().length], '\0');
  EXPECT_EQ(profile->GetSectionCount(profile.host()), 3);
  EXPECT_EQ(profile->Reload(profile.host()), 3);
  // The last key, number 299, went to the first section, as 299 % 3 is 2. Its value is 299 % 37 =
  // 3 characters long.
  EXPECT_EQ(profile.Indexed("first", "k299"), std::string(299 % 37, 'v'));
}

// Edits with nothing read between them: key lines added to sections wait
// and are placed together, and later edits of the same sections see them.
TEST(SetString, RunsOfEditsLeaveTheTextOfEachEditInTurn) {
  // One step of a run; the steps act one after the other on the same handler.
  struct Edit {
    const char* section;
    const char* key;
    const char* value;  // null: DeleteKey
  };
  struct RunCase {
    const char* name;
    std::string before;
    std::vector<Edit> edits;
    std::string after;
  };
  // Waiting lines must behave like placed ones. Shortening n=123 to 4 pads it with two spaces, and
  // deleting a waiting key leaves no trace of it. In the last case the key "[U]" gives the line
  // "[U]=1", which holds a header's text. The section "U]" does not match it, so "[U]]" is added
  // at the end.
  const RunCase cases[] = {
      {"keys added to two sections", "[A]\r\nx=0\r\n[B]\r\n", {{"A", "a", "1"}, {"B", "b", "2"}},
       "[A]\r\na=1\r\nx=0\r\n[B]\r\nb=2\r\n"},
      {"the same key twice in an empty last section", "[A]\r\n[S]\r\n", {{"S", "n", "1"}, {"S", "n", "22"}},
       "[A]\r\n[S]\r\nn=22\r\n"},
      {"the same key twice behind a header that ends the text", "[A]\r\n[S]", {{"S", "n", "1"}, {"S", "n", "22"}},
       "[A]\r\n[S]n=22\r\nn=1\r\n"},
      {"two keys in one section, the later first", "[S]\r\nx=0\r\n", {{"S", "a", "1"}, {"s", "b", "2"}},
       "[S]\r\nb=2\r\na=1\r\nx=0\r\n"},
      {"an added key shortened", "[S]\r\nx=0\r\n[T]\r\n", {{"T", "t", "1"}, {"S", "n", "123"}, {"S", "n", "4"}},
       "[S]\r\nn=4  \r\nx=0\r\n[T]\r\nt=1\r\n"},
      {"an added key deleted", "[S]\r\nx=0\r\n[T]\r\n", {{"T", "t", "1"}, {"S", "n", "1"}, {"S", "n", nullptr}},
       "[S]\r\nx=0\r\n[T]\r\nt=1\r\n"},
      {"a key set in a section behind one with an added key", "[S]\r\n[T]\r\nk=1\r\n", {{"S", "n", "1"}, {"T", "k", "2"}},
       "[S]\r\nn=1\r\n[T]\r\nk=2\r\n"},
      {"a new section behind added keys", "[S]\r\nx=0\r\n", {{"S", "n", "1"}, {"New", "k", "v"}},
       "[S]\r\nn=1\r\nx=0\r\n\r\n[New]\r\nk=v\r\n"},
      {"a key that makes a header goes in at once", "[S]\r\n[T]\r\n", {{"T", "t", "1"}, {"S", "[U]", "1"}, {"U]", "u", "2"}},
       "[S]\r\n[U]=1\r\n[T]\r\nt=1\r\n\r\n[U]]\r\nu=2\r\n"},
  };
  for (const auto& c : cases) {
    TestHandler profile(c.before);
    for (const Edit& edit : c.edits) {
      const int result = edit.value != nullptr
                             ? profile->SetString(profile.host(), edit.section, edit.key, edit.value)
                             : profile->DeleteKey(profile.host(), edit.section, edit.key);
      EXPECT_EQ(result, 1) << c.name << ": [" << edit.section << "] " << edit.key;
    }
    // The first look at the text in each run: whatever still waits has to be in its place by now.
    EXPECT_EQ(profile.Text(), c.after) << c.name;
  }
}

// One deletion on a fresh handler, with the whole text before and after it.
struct DeleteCase {
  const char* name;
  std::string before;
  const char* section;
  const char* key;  // null: delete the section
  std::string after;
};

// A section runs from its '[' to the next '[', even one inside a value: deleting [S] from "x=a[1]"
// leaves "[1]" and the lines behind it. Comments above the next header go along with it. A key
// takes its whole line and the blank lines that follow. On the text's first line only the part
// from the key on is removed, or the header in front of it would be lost.
TEST(Delete, RemovesTheRangesOfSectionsAndKeys) {
  const DeleteCase cases[] = {
      {"last section", "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n", "B", nullptr, "[A]\r\na=1\r\n\r\n"},
      {"first section", "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n", "a", nullptr, "[B]\r\nb=2\r\n"},
      {"section without keys", "[S]\r\n[T]\r\nx=1\r\n", "S", nullptr, "[T]\r\nx=1\r\n"},
      {"ends at a '[' inside a value", "[S]\r\nx=a[1]\r\ny=2\r\n[T]\r\n", "S", nullptr, "[1]\r\ny=2\r\n[T]\r\n"},
      {"comment above the next header goes", "[S]\r\nx=1\r\n; T follows\r\n[T]\r\n", "S", nullptr, "[T]\r\n"},
      {"header that ends the text", "[A]\r\na=1\r\n[S]", "S", nullptr, "[A]\r\na=1\r\n"},
      {"name holding ']'", "[a]b] \t\r\n\r\nk=1\r\n[T]\r\n", "A]B", nullptr, "[T]\r\n"},
      {"the second of '[[a]'", "[[a]\r\nk=1\r\n", "a", nullptr, "["},
      {"key and the blank line behind it", "[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\nc=3\r\n", "S", "b",
       "[S]\r\na=1\r\n[T]\r\nc=3\r\n"},
      {"key with an empty value", "[S]\r\nk=\r\nm=1\r\n", "S", "k", "[S]\r\nm=1\r\n"},
      {"key on the last line", "[S]\r\na=1\r\nk=2", "S", "K", "[S]\r\na=1\r\n"},
      {"LF-only line ends", "[S]\na=1\nk=2\nm=3\n", "S", "k", "[S]\na=1\nm=3\n"},
      {"key behind a space takes its line", "[S]\r\nx=the k=1\r\nm=2\r\n", "S", "k", "[S]\r\nm=2\r\n"},
      {"key on the text's first line keeps the header", "[S] k=1\r\nm=2\r\n", "S", "k", "[S] m=2\r\n"},
  };
  for (const auto& c : cases) {
    TestHandler profile(c.before);
    const auto result = c.key == nullptr ? profile->DeleteSection(profile.host(), c.section)
                                         : profile->DeleteKey(profile.host(), c.section, c.key);
    EXPECT_EQ(result, 1) << c.name;
    EXPECT_EQ(profile.Text(), c.after) << c.name;
    EXPECT_EQ(profile.View().length, c.after.size()) << c.name;
    // The text got shorter, so the terminator has to move up to the new end; otherwise old
    // characters would still follow.
    EXPECT_EQ(profile->GetText(profile.host())[c.after.size()], '\0') << c.name;
    EXPECT_TRUE(profile.Dirty()) << c.name;
  }
}

TEST(Delete, NotFoundChangesNothing) {
  const std::string text = "[S]\r\na=1\r\n[T]\r\nk=2\r\n";
  TestHandler profile(text);
  // The key exists, but in [T]. The search has to stop at the end of [S] and not run on into the
  // next section.
  EXPECT_EQ(profile->DeleteKey(profile.host(), "S", "k"), 0);
  EXPECT_EQ(profile->DeleteKey(profile.host(), "X", "a"), 0);
  EXPECT_EQ(profile->DeleteSection(profile.host(), "X"), 0);
  // The trailing space counts as part of the name and is not trimmed, so "S " does not match [S].
  EXPECT_EQ(profile->DeleteSection(profile.host(), "S "), 0);
  EXPECT_EQ(profile.Text(), text);
  EXPECT_FALSE(profile.Dirty());

  // Without any text both calls return 0 as well.
  TestHandler empty;
  EXPECT_EQ(empty->DeleteSection(empty.host(), "S"), 0);
  EXPECT_EQ(empty->DeleteKey(empty.host(), "S", "k"), 0);
}

// Deleting shortens the text inside the buffer it already has, so the address from GetText stays
// the same. The index is left alone as after a set: the deleted section and key are still found
// until Reload.
TEST(Delete, KeepsTheBufferAndTheStaleIndex) {
  TestHandler profile("[A]\r\na=1\r\n[B]\r\nb=2\r\n");
  const char* before = profile->GetText(profile.host());
  ASSERT_EQ(profile->DeleteSection(profile.host(), "A"), 1);
  ASSERT_EQ(profile->DeleteKey(profile.host(), "B", "b"), 1);
  EXPECT_EQ(profile->GetText(profile.host()), before);
  EXPECT_EQ(profile.Text(), "[B]\r\n");
  EXPECT_EQ(profile->HasSection(profile.host(), "a"), 1);
  EXPECT_EQ(profile.Indexed("B", "b"), "2");
  // Reload returns the number of sections, here just [B], which stays although it has no keys
  // left.
  EXPECT_EQ(profile->Reload(profile.host()), 1);
  EXPECT_EQ(profile->HasSection(profile.host(), "a"), 0);
}

// Deletes a key and a section without a Reload in between, so the second edit works on the text
// the first one left.
TEST(Delete, RoundTripsThroughAFile) {
  testing_support::TempDir dir;
  const std::string path = dir.File("delete.ini");
  testing_support::WriteFile(path, "[A]\r\na=1\r\nb=2\r\n[B]\r\nc=3\r\n");
  {
    TestHandler profile;
    ASSERT_EQ(profile->Open(profile.host(), path.c_str()), 0);
    ASSERT_EQ(profile->DeleteKey(profile.host(), "A", "a"), 1);
    ASSERT_EQ(profile->DeleteSection(profile.host(), "B"), 1);
    ASSERT_EQ(profile->Save(profile.host()), 1);
  }
  EXPECT_EQ(testing_support::ReadFile(path), "[A]\r\nb=2\r\n");
  TestHandler reopened;
  ASSERT_EQ(reopened->Open(reopened.host(), path.c_str()), 0);
  // The new handler builds its index from the file alone, so a deleted entry found here would have
  // to come from the saved text.
  EXPECT_EQ(reopened.Indexed("A", "a"), "<missing>");
  EXPECT_EQ(reopened.Indexed("A", "b"), "2");
  // The section is gone while the key b of [A] remains; the two names do not get mixed up.
  EXPECT_EQ(reopened->HasSection(reopened.host(), "b"), 0);
}

}  // namespace
