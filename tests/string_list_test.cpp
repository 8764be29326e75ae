#include "values/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace values {
namespace {

using Items = std::vector<std::string>;

TEST(SplitStringList, SplitsAtCommasOutsideQuotes) {
  const struct {
    const char* text;
    Items expected;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a, b", {"a", " b"}},               // leading spaces stay
      {"a  ,b  ", {"a", "b"}},             // trailing spaces go
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a,", ""}},                  // the last character stays in its item
      {"a,   ,b", {"a", "", "b"}},
      {"\"x, y\",z", {"x, y", "z"}},       // one leading and one trailing quote go
      {"x, y", {"x", " y"}},
      {"a\",\"b", {"a\",\"b"}},            // the flag is never reset between items
      {"a\"b,c", {"a\"b,c"}},
      {"\"", {""}},
      {"\"\"", {"\""}},                // one quote left is kept
      {"\"a\" ,b", {"a\"", "b"}},          // quote removal comes before the trim
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitStringList(c.text), c.expected) << c.text;
    EXPECT_EQ(CountStringListItems(c.text), c.expected.size()) << c.text;
  }
}

TEST(SplitStringList, KeepsLongItemsWhole) {
  const std::string longItem(3000, 'q');
  EXPECT_EQ(SplitStringList(longItem + ",b"), (Items{longItem, "b"}));
}

}  // namespace
}  // namespace values
