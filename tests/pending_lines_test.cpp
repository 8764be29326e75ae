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

}  // namespace
