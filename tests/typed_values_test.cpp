// The typed getters and setters: parsing and formatting of value text,
// the two-call protocol of the list getters, and the stale index.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using testing_support::TestHandler;

// A profile whose section S holds v=<value> as it stands in the text.
std::string WithValue(const std::string& value) { return "[S]\r\nv=" + value + "\r\n"; }

// The number is read in decimal from the front and stops at the first character that does not
// belong to it, so 0x10 gives 0 and 12abc gives 12. Text without a number gives 0, not the
// default, and values out of range clamp to INT32_MIN or INT32_MAX.
TEST(GetInt, ReadsTheValueAsANumber) {
  const struct {
    std::string value;
    std::int32_t expected;
  } cases[] = {
      {"42", 42},  {"-15", -15},  {"\"42\"", 42},      {"abc", 0},   {"", 0},
      {"0x10", 0}, {"12abc", 12}, {"  9 ; note", 9},   {std::string(PROFILE_MAX_SINGLE_VALUE_LENGTH, '1'), INT32_MAX},
      {"-99999999999", INT32_MIN}, {"2147483648", INT32_MAX},
  };
  for (const auto& c : cases) {
    TestHandler profile(WithValue(c.value));
    // The default 7 is not among the expected results, so falling back to it by mistake would show
    // in every row.
    EXPECT_EQ(profile->GetInt(profile.host(), "S", "v", 7), c.expected) << c.value;
  }
  // One digit more than the longest value in the table changes the outcome: there the number
  // clamps to INT32_MAX, here the caller gets the default, as for a missing key.
  TestHandler profile(WithValue(std::string(PROFILE_MAX_SINGLE_VALUE_LENGTH + 1, '1')));
  EXPECT_EQ(profile->GetInt(profile.host(), "S", "v", 7), 7);  // does not fit the value buffer
  EXPECT_EQ(profile->GetInt(profile.host(), "S", "missing", 7), 7);
}

// Empty items are skipped and items without a number count as 0, so 1,,2,3,4 fills a rectangle
// while three commas alone fill nothing. Surplus numbers are ignored, and too few make the getter
// return 0.
TEST(GetRectPointColor, ReadTheLeadingNumbersOfACommaList) {
  const struct {
    std::string value;
    bool rectFound;
    std::vector<std::int32_t> rect;
  } rects[] = {
      {"1,2,3,4", true, {1, 2, 3, 4}}, {"1,2,3,4,5", true, {1, 2, 3, 4}}, {"1,,2,3,4", true, {1, 2, 3, 4}},
      {"a,b,c,d", true, {0, 0, 0, 0}}, {" -1, +2 ,3x,4", true, {-1, 2, 3, 4}}, {"1,2,3", false, {}},
      {"", false, {}},                 {",,,", false, {}},
  };
  for (const auto& c : rects) {
    TestHandler profile(WithValue(c.value));
    std::vector<std::int32_t> out = {-9, -9, -9, -9};
    EXPECT_EQ(profile->GetRect(profile.host(), "S", "v", out.data()), c.rectFound ? 1 : 0) << c.value;
    // A list that is too short must leave the caller's array alone, even though some of its
    // numbers could be read; 1,2,3 may not store its first three.
    const std::vector<std::int32_t> untouched = {-9, -9, -9, -9};
    EXPECT_EQ(out, c.rectFound ? c.rect : untouched) << c.value;
  }

  // The same section holds a complete pair under v and a single number under one, so both outcomes
  // are checked on one handler.
  TestHandler point(WithValue("10, 20") + "one=10\r\n");
  std::int32_t xy[2] = {-9, -9};
  EXPECT_EQ(point->GetPoint(point.host(), "S", "one", xy), 0);
  EXPECT_EQ(xy[0], -9);
  EXPECT_EQ(point->GetPoint(point.host(), "S", "v", xy), 1);
  EXPECT_EQ(xy[0], 10);
  EXPECT_EQ(xy[1], 20);
  EXPECT_EQ(point->GetPoint(point.host(), "S", "missing", xy), 0);

  // Each component keeps its low byte, with the first in the lowest position: 255,128,0 gives 0xFF
  // + 0x8000 = 0x80FF. In 256,-1,0 the 256 wraps to 0 and the -1 becomes 0xFF, giving 0xFF00.
  // Failure leaves the preset 0xDEAD in place.
  const struct {
    const char* value;
    bool found;
    std::uint32_t color;
  } colors[] = {
      {"255,128,0", true, 0x80FF}, {"256,-1,0", true, 0xFF00}, {"-1,-1,-1", true, 0xFFFFFF},
      {"1,2,3,4", true, 0x30201},  {"1,2", false, 0xDEAD},
  };
  for (const auto& c : colors) {
    TestHandler profile(WithValue(c.value));
    std::uint32_t color = 0xDEAD;
    EXPECT_EQ(profile->GetColor(profile.host(), "S", "v", &color), c.found ? 1 : 0) << c.value;
    EXPECT_EQ(color, c.color) << c.value;
  }
}

// The count is the number of commas plus one, but empty items supply no number, so the numbers
// move to the front and zeros fill the rest: 1,,3 has count 3 and gives 1, 3, 0. An empty value
// still counts as one item, 0.
TEST(GetIntList, CountsCommasAndFillsTheNumbersFromTheStart) {
  const struct {
    std::string value;
    std::vector<std::int32_t> expected;  // count is its size
  } cases[] = {
      {"1,2,3", {1, 2, 3}}, {"1,,3", {1, 3, 0}}, {",5,", {5, 0, 0}}, {"", {0}},
      {" 7 , x", {7, 0}},   {"\"4,5\"", {4, 5}},
  };
  for (const auto& c : cases) {
    TestHandler profile(WithValue(c.value));
    std::int32_t count = -1;
    // The first call passes no array and only asks for the count, from which the array for the
    // second call is sized.
    ASSERT_EQ(profile->GetIntList(profile.host(), nullptr, "S", "v", &count), 1) << c.value;
    ASSERT_EQ(count, static_cast<std::int32_t>(c.expected.size())) << c.value;
    std::vector<std::int32_t> out(count + 1, -9);  // one guard entry behind the list
    // Resetting the count proves that the second call reports it as well, instead of leaving the
    // first answer standing.
    count = -1;
    ASSERT_EQ(profile->GetIntList(profile.host(), out.data(), "S", "v", &count), 1) << c.value;
    EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + count), c.expected) << c.value;
    EXPECT_EQ(out.back(), -9) << c.value;
  }
}

// Unlike a key with an empty value, which succeeds with count 1, a missing key returns 0 and
// overwrites the count with 0.
TEST(GetIntList, FailsOnAMissingKeyWithCountZero) {
  TestHandler profile(WithValue("1,2"));
  std::int32_t count = -1;
  EXPECT_EQ(profile->GetIntList(profile.host(), nullptr, "S", "missing", &count), 0);
  EXPECT_EQ(count, 0);
}

// Calls GetStringList twice, as a host does, and returns the items.
std::vector<std::string> StringList(const TestHandler& profile, const char* key, std::int32_t* maxLen) {
  // Sizing comes first: count gives the number of buffers and maxLen the size of each, which is
  // the longest item plus its terminating NUL.
  std::int32_t count = -1;
  if (profile->GetStringList(profile.host(), nullptr, "S", key, &count, maxLen) == 0) return {"<failed>"};
  // The # filling makes a missing terminator visible, since the item read back would then run on
  // into the filler.
  std::vector<std::string> storage(count, std::string(*maxLen, '#'));
  std::vector<char*> buffers;
  // These pointers stay valid only while storage is neither resized nor its strings reallocated,
  // so nothing may be added to it before the second call.
  for (auto& item : storage) buffers.push_back(item.data());
  std::int32_t again = -1;
  EXPECT_EQ(profile->GetStringList(profile.host(), buffers.data(), "S", key, &again, maxLen), 1);
  EXPECT_EQ(again, count);
  std::vector<std::string> items;
  // Going through c_str cuts each buffer at its NUL and drops the unused rest.
  for (const auto& item : storage) items.emplace_back(item.c_str());
  return items;
}

// The value is cleaned when the index is built and again by the getter before it is split, so
// quotes and escapes can vanish before the splitter sees them. An enclosing pair of quotes is lost
// that way, and its commas split again, whereas a pair that closes before the end of the value
// still protects them.
TEST(GetStringList, SplitsTheCleanedValue) {
  using Items = std::vector<std::string>;
  // maxLen follows from the longest expected item: the five characters of a","b need 6, and the
  // two of a, need 3.
  const struct {
    const char* value;  // as it stands in the text
    Items expected;
    std::int32_t maxLen;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}, 2},
      {"a, b", {"a", " b"}, 3},
      {"a,,b", {"a", "", "b"}, 2},
      {",a", {"", "a"}, 2},
      {"a,", {"a,", ""}, 3},
      {"a,   ,b", {"a", "", "b"}, 2},
      {"\"x, y\",z", {"x, y", "z"}, 5},
      {"\"x, y\"", {"x", " y"}, 3},             // the index removed the enclosing pair
      {"\"a\",\"b\"", {"a\",\"b"}, 6},
      {"a\"b,c", {"a\"b,c"}, 6},
      {"x\\;y,z", {"x"}, 2},                    // the second cleaning ends the value at ';'
  };
  for (const auto& c : cases) {
    TestHandler profile(WithValue(c.value));
    std::int32_t maxLen = -1;
    EXPECT_EQ(StringList(profile, "v", &maxLen), c.expected) << c.value;
    EXPECT_EQ(maxLen, c.maxLen) << c.value;
  }
}

// Here an empty value fails like a missing key, and so does one that holds only a comment. The
// count is set to 0, but maxLen keeps what the caller put there, so it means nothing after a
// failure.
TEST(GetStringList, FailsOnAMissingOrEmptyValueWithoutWritingMaxLen) {
  TestHandler profile("[S]\r\nempty=\r\nnote=; only a comment\r\n");
  for (const char* key : {"empty", "note", "missing"}) {
    std::int32_t count = -1, maxLen = -1;
    EXPECT_EQ(profile->GetStringList(profile.host(), nullptr, "S", key, &count, &maxLen), 0) << key;
    EXPECT_EQ(count, 0) << key;
    EXPECT_EQ(maxLen, -1) << key;
  }
}

// The long item stands between two short ones, so cutting it or letting it spill into a neighbour
// would show. Its 1500 characters plus the NUL make maxLen 1501.
TEST(GetStringList, DeliversLongItemsWhole) {
  const std::string longItem(1500, 'q');
  TestHandler profile(WithValue("a," + longItem + ",b"));
  std::int32_t maxLen = -1;
  EXPECT_EQ(StringList(profile, "v", &maxLen), (std::vector<std::string>{"a", longItem, "b"}));
  EXPECT_EQ(maxLen, 1501);
}

TEST(Setters, FormatSignedDecimals) {
  TestHandler profile("[S]\r\n");
  const std::int32_t list[] = {1, -2, 3};
  ASSERT_EQ(profile->SetInt(profile.host(), "S", "int", -15), 1);
  ASSERT_EQ(profile->SetRect(profile.host(), "S", "rect", 1, 2, 3, 4), 1);
  ASSERT_EQ(profile->SetPoint(profile.host(), "S", "point", -5, 7), 1);
  ASSERT_EQ(profile->SetIntList(profile.host(), "S", "list", list, 3), 1);
  ASSERT_EQ(profile->SetIntList(profile.host(), "S", "none", list, 0), 1);
  ASSERT_EQ(profile->SetInt(profile.host(), "S", "min", INT32_MIN), 1);
  // Each new key goes directly below the section header, so the lines stand in the reverse order
  // of the calls. A list of zero numbers still writes its key, with an empty value.
  EXPECT_EQ(profile.Text(),
            "[S]\r\nmin=-2147483648\r\nnone=\r\nlist=1,-2,3\r\npoint=-5,7\r\nrect=1,2,3,4\r\nint=-15\r\n");
}

// The new value is padded with spaces to the old width: 7 takes one of the five places of 12345
// and four spaces fill the others. Nothing behind it moves, and the pointer from GetText stays the
// same.
TEST(Setters, OverwriteAShorterNumberInPlace) {
  TestHandler profile("[S]\r\nn=12345\r\n");
  const char* before = profile->GetText(profile.host());
  ASSERT_EQ(profile->SetInt(profile.host(), "S", "n", 7), 1);
  EXPECT_EQ(profile.Text(), "[S]\r\nn=7    \r\n");
  EXPECT_EQ(profile->GetText(profile.host()), before);
}

TEST(Setters, WriteAnIntListOfAnyLength) {
  std::vector<std::int32_t> list;
  std::string expected;
  for (std::int32_t i = 0; i < 300; ++i) {
    // Numbers this close to INT32_MIN take 11 characters each, so with 299 commas the value is
    // 3599 characters long.
    list.push_back(INT32_MIN + i);
    expected += (i == 0 ? "" : ",") + std::to_string(INT32_MIN + i);
  }
  TestHandler profile("[S]\r\n");
  ASSERT_EQ(profile->SetIntList(profile.host(), "S", "list", list.data(), 300), 1);
  EXPECT_EQ(profile.Text(), "[S]\r\nlist=" + expected + "\r\n");
}

// Setters change the text, while the typed getters read the index built at load time. Until Reload
// rebuilds it, n still reads as 1 and the new key p is not found, although both lines already
// stand in the text.
TEST(Setters, LeaveTheGettersOnTheIndexUntilReload) {
  TestHandler profile("[S]\r\nn=1\r\n");
  ASSERT_EQ(profile->SetInt(profile.host(), "S", "n", 5), 1);
  ASSERT_EQ(profile->SetPoint(profile.host(), "S", "p", 1, 2), 1);
  std::int32_t xy[2] = {0, 0};
  EXPECT_EQ(profile->GetInt(profile.host(), "S", "n", 7), 1);
  EXPECT_EQ(profile->GetPoint(profile.host(), "S", "p", xy), 0);
  profile->Reload(profile.host());
  EXPECT_EQ(profile->GetInt(profile.host(), "S", "n", 7), 5);
  EXPECT_EQ(profile->GetPoint(profile.host(), "S", "p", xy), 1);
  EXPECT_EQ(xy[1], 2);
}

// Covers a value that outgrows its place, since the new rectangle is longer than 0,0,10,10, and a
// section that the file does not have yet.
TEST(Setters, RoundTripThroughAFile) {
  testing_support::TempDir dir;
  const std::string path = dir.File("typed.ini");
  testing_support::WriteFile(path, "[Window]\r\nrect=0,0,10,10\r\n");
  const std::int32_t list[] = {3, -1, 4};
  {
    TestHandler profile;
    // Open reports success with 0, whereas the setters and Save report it with 1.
    ASSERT_EQ(profile->Open(profile.host(), path.c_str()), 0);
    ASSERT_EQ(profile->SetRect(profile.host(), "Window", "rect", -100, 20, 3000, 400), 1);
    ASSERT_EQ(profile->SetIntList(profile.host(), "Lists", "digits", list, 3), 1);
    ASSERT_EQ(profile->Save(profile.host()), 1);
  }
  // A second handler, made after the first is destroyed, can know the values only from the saved
  // file.
  TestHandler reopened;
  ASSERT_EQ(reopened->Open(reopened.host(), path.c_str()), 0);
  std::int32_t rect[4] = {};
  // The lookup ignores case: the file spells these names Window and rect.
  ASSERT_EQ(reopened->GetRect(reopened.host(), "window", "RECT", rect), 1);
  EXPECT_EQ(std::vector<std::int32_t>(rect, rect + 4), (std::vector<std::int32_t>{-100, 20, 3000, 400}));
  std::int32_t digits[3] = {}, count = 0;
  ASSERT_EQ(reopened->GetIntList(reopened.host(), digits, "Lists", "digits", &count), 1);
  EXPECT_EQ(std::vector<std::int32_t>(digits, digits + count), (std::vector<std::int32_t>{3, -1, 4}));
}

}  // namespace
