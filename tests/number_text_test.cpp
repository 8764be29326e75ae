/*
 * Checks the text conversions of values/number_text.h against fixed tables: text to a signed
 * 32-bit number, a comma list to its fields, and a number appended to a string. Both
 * number-reading tests print the input text when a case fails. The list test goes through Fields,
 * which drains a splitter into owned strings so that whole lists compare at once.
 */
#include "values/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace values {
namespace {

TEST(ReadNumber, ReadsAsAtoiDoes) {
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"42", 42},          {"-15", -15},      {"+7", 7},          {"12abc", 12},   {"abc", 0},
      {"", 0},             {"0x10", 0},       {" \t\n\v\f\r-8", -8}, {"- 5", 0},   {"--5", 0},
      {"5 6", 5},          {"007", 7},        {"-0", 0},          {"1,2", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.expected) << '"' << c.text << '"';
}

// Out-of-range input must stick at the nearer limit instead of wrapping: 4294967296 is 2^32, which
// would wrap to 0. Forty leading zeros before 123 show that the value decides, not the digit
// count.
TEST(ReadNumber, SaturatesOutsideTheSigned32BitRange) {
  const struct {
    std::string text;
    std::int32_t expected;
  } cases[] = {
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"4294967296", INT32_MAX},
      {"99999999999999999999999999", INT32_MAX},
      {"-99999999999999999999999999", INT32_MIN},
      {std::string(40, '0') + "123", 123},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.expected) << c.text;
}

std::vector<std::string> Fields(const char* list) {
  std::vector<std::string> fields;
  CommaFields splitter(list);
  std::string_view field;
  while (splitter.Next(field)) fields.emplace_back(field);
  return fields;
}

TEST(CommaFields, SplitsAsStrtokDoes) {
  using List = std::vector<std::string>;
  EXPECT_EQ(Fields("1,2,3"), (List{"1", "2", "3"}));
  EXPECT_EQ(Fields(",,a,,b,,"), (List{"a", "b"}));
  EXPECT_EQ(Fields(" a , b"), (List{" a ", " b"}));
  EXPECT_EQ(Fields("a"), (List{"a"}));
  EXPECT_EQ(Fields(""), List{});
  EXPECT_EQ(Fields(",,,"), List{});
}

TEST(AppendNumber, WritesSignedDecimal) {
  // The leading "x" shows that existing text is kept.
  std::string text = "x";
  for (std::int32_t value : {0, -15, 123, INT32_MIN, INT32_MAX}) {
    AppendNumber(text, value);
    text += ' ';
  }
  EXPECT_EQ(text, "x0 -15 123 -2147483648 2147483647 ");
}

}  // namespace
}  // namespace values
