// PendingLines: lines placed together land where each was meant to go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/pending_lines.h"

namespace {

using text::PendingLines;

struct Line {
  std::uint32_t position;
  std::string bytes;
};

TEST(PendingLines, PlacesEveryLineBeforeItsByteInOnePass) {
  struct PlaceCase {
    const char* name;
    std::string text;
    std::vector<Line> lines;  // in the order added
    std::string after;
  };
  const PlaceCase cases[] = {
      {"one line in the middle", "ab", {{1, "X"}}, "aXb"},
      {"at the start and the end", "ab", {{2, "E"}, {0, "S"}}, "SabE"},
      {"neighbouring bytes", "abc", {{1, "1"}, {2, "22"}, {3, "333"}}, "a1b22c333"},
      {"into an empty text", "", {{0, "only"}}, "only"},
      {"NUL bytes in the text move too", std::string("a\0b", 3), {{2, "X"}}, std::string("a\0Xb", 4)},
  };
  for (const auto& c : cases) {
    PendingLines pending;
    for (const Line& line : c.lines) pending.Add(line.position, line.bytes);
    std::string buffer = c.text;
    buffer.resize(c.text.size() + pending.Bytes() + 1, '#');
    buffer[c.text.size()] = '\0';
    pending.Place(buffer.data(), static_cast<std::uint32_t>(c.text.size()));
    EXPECT_EQ(buffer.substr(0, c.after.size()), c.after) << c.name;
    EXPECT_EQ(buffer[c.after.size()], '\0') << c.name;
    ASSERT_EQ(pending.Insertions().size(), c.lines.size()) << c.name;
    for (std::size_t i = 1; i < pending.Insertions().size(); ++i) {
      EXPECT_LT(pending.Insertions()[i - 1].position, pending.Insertions()[i].position) << c.name;
    }
  }
}

// A line added where others wait goes in front of them, as it would had
// they been placed already; LinesAt gives them in that order.
TEST(PendingLines, LinesAtOneOffsetStandNewestFirst) {
  PendingLines pending;
  pending.Add(2, "a\r\n");
  pending.Add(0, "S\r\n");
  pending.Add(2, "b\r\n");
  pending.Add(4, "E");
  pending.Add(2, "c\r\n");
  EXPECT_EQ(pending.LinesAt(2), "c\r\nb\r\na\r\n");
  EXPECT_EQ(pending.LinesAt(0), "S\r\n");
  EXPECT_EQ(pending.LinesAt(1), "");
  EXPECT_EQ(pending.LinesAt(5), "");
  std::string buffer = "xy\r\n";
  const std::size_t length = buffer.size();
  buffer.resize(length + pending.Bytes() + 1, '#');
  buffer[length] = '\0';
  pending.Place(buffer.data(), static_cast<std::uint32_t>(length));
  EXPECT_EQ(buffer, std::string("S\r\nxyc\r\nb\r\na\r\n\r\nE") + '\0');
}

TEST(PendingLines, AnyWithinCountsBothEnds) {
  PendingLines pending;
  pending.Add(10, "x");
  pending.Add(20, "y");
  EXPECT_TRUE(pending.AnyWithin(10, 10));
  EXPECT_TRUE(pending.AnyWithin(0, 10));
  EXPECT_TRUE(pending.AnyWithin(20, 30));
  EXPECT_TRUE(pending.AnyWithin(11, 20));
  EXPECT_FALSE(pending.AnyWithin(11, 19));
  EXPECT_FALSE(pending.AnyWithin(21, 100));
  EXPECT_FALSE(pending.AnyWithin(0, 9));
  pending.Clear();
  EXPECT_TRUE(pending.Empty());
  EXPECT_EQ(pending.Bytes(), 0u);
  EXPECT_FALSE(pending.AnyWithin(0, 100));
}

// A value's tail stands directly behind the value, in front of lines
// waiting at the same offset; setting it again replaces it, longer or not,
// and Bytes counts only what will be placed.
TEST(PendingLines, ATailStandsBehindItsValueAndIsReplacedWhole) {
  PendingLines pending;
  pending.Add(4, "n=1\r\n");
  pending.SetTail(4, "cd");
  pending.SetTail(10, "x=y");
  EXPECT_EQ(pending.TailAt(4), "cd");
  EXPECT_EQ(pending.TailAt(5), "");
  EXPECT_EQ(pending.Count(), 3u);
  pending.SetTail(4, "CDEF");  // longer: its old bytes are no longer counted
  EXPECT_EQ(pending.TailAt(4), "CDEF");
  pending.SetTail(10, "xy ");  // as long, without '='
  EXPECT_EQ(pending.TailAt(10), "xy ");
  EXPECT_EQ(pending.Count(), 3u);
  EXPECT_EQ(pending.Bytes(), 5u + 4u + 3u);
  std::string buffer = "k=ab\r\nx=12\r\n";
  const std::size_t length = buffer.size();
  buffer.resize(length + pending.Bytes() + 1, '#');
  buffer[length] = '\0';
  pending.Place(buffer.data(), static_cast<std::uint32_t>(length));
  EXPECT_EQ(buffer, std::string("k=abCDEFn=1\r\n\r\nx=12xy \r\n") + '\0');
  ASSERT_EQ(pending.Insertions().size(), 3u);
  EXPECT_EQ(pending.Insertions()[0].length, 4u);  // at one offset the tail comes first
  EXPECT_EQ(pending.Insertions()[1].length, 5u);
}

// Searches ask which kind waits in a stretch: lines, tails that hold a
// '=', or anything.
TEST(PendingLines, WithinTellsLinesFromTailsAndTailsWithEquals) {
  PendingLines pending;
  pending.Add(10, "k=1\r\n");
  pending.SetTail(20, "plain");
  pending.SetTail(30, "a=b");
  EXPECT_TRUE(pending.LinesWithin(10, 10));
  EXPECT_FALSE(pending.LinesWithin(11, 100));
  EXPECT_TRUE(pending.AnyWithin(11, 20));
  EXPECT_FALSE(pending.TailWithEqualsWithin(0, 29));
  EXPECT_TRUE(pending.TailWithEqualsWithin(30, 30));
  pending.SetTail(30, "ab ");  // the '=' is written over
  EXPECT_FALSE(pending.TailWithEqualsWithin(0, 100));
  pending.SetTail(20, "pl=in");
  EXPECT_TRUE(pending.TailWithEqualsWithin(11, 20));
  pending.Clear();
  EXPECT_TRUE(pending.Empty());
  EXPECT_EQ(pending.TailAt(20), "");
  EXPECT_FALSE(pending.TailWithEqualsWithin(0, 100));
}

}  // namespace
