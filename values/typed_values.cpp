/*
 * Reads typed values by fetching the text at section/key from the handler and parsing it, and
 * writes them by building text for SetString. The fixed-size getters share ReadLeadingNumbers, and
 * the rectangle and point setters go through SetIntList. The list getters accept a null output
 * array, so a caller can ask for the sizes first, allocate, and call again. Nothing is kept
 * between the two calls, so the value must not change in between.
 */
#include "values/typed_values.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/scanning.h"
#include "values/number_text.h"
#include "values/string_list.h"
#include <profile_handler.h>

namespace values {
namespace {

// Value buffers of the getters: single values and lists, each with its NUL.
constexpr std::int32_t kSingleValueBuffer = PROFILE_MAX_SINGLE_VALUE_LENGTH + 1;
constexpr std::int32_t kListValueBuffer = PROFILE_MAX_LIST_VALUE_LENGTH + 1;
static_assert(PROFILE_MAX_LIST_VALUE_LENGTH >= PROFILE_MAX_VALUE_LENGTH,
              "the list getters read every value the index stores");

// Reads the first `count` numbers of the comma list at section/key into
// `numbers`; false when the value is missing or holds fewer fields.
bool ReadLeadingNumbers(const Handler& handler, const char* section, const char* key, std::int32_t* numbers,
                        int count) {
  char value[kSingleValueBuffer];
  if (!handler.GetString(section, key, value, sizeof value)) return false;
  CommaFields fields(value);
  std::string_view field;
  int read = 0;
  while (read < count && fields.Next(field)) numbers[read++] = ReadNumber(field);
  // Fields past the count are ignored, and empty ones are skipped: "1,,2" is enough for two
  // numbers. A field without digits still counts and reads as 0.
  return read == count;
}

}  // namespace

bool GetRect(const Handler& handler, const char* section, const char* key, std::int32_t* outRect) {
  std::int32_t numbers[4];
  // Reading into a local array first leaves the caller's rectangle untouched when fewer than four
  // fields are found.
  if (!ReadLeadingNumbers(handler, section, key, numbers, 4)) return false;
  std::memcpy(outRect, numbers, sizeof numbers);
  return true;
}

bool GetPoint(const Handler& handler, const char* section, const char* key, std::int32_t* outPoint) {
  std::int32_t numbers[2];
  if (!ReadLeadingNumbers(handler, section, key, numbers, 2)) return false;
  std::memcpy(outPoint, numbers, sizeof numbers);
  return true;
}

bool GetColor(const Handler& handler, const char* section, const char* key, std::uint32_t* outColor) {
  std::int32_t numbers[3];
  // "255,128,0" becomes 0x000080FF. The masks below keep the low eight bits without clamping, so
  // 256 turns into 0 and -1 into 255.
  if (!ReadLeadingNumbers(handler, section, key, numbers, 3)) return false;
  // Red in the lowest byte, then green, then blue; the top byte stays 0.
  *outColor = (static_cast<std::uint32_t>(numbers[0]) & 0xFFu) |
              (static_cast<std::uint32_t>(numbers[1]) & 0xFFu) << 8 |
              (static_cast<std::uint32_t>(numbers[2]) & 0xFFu) << 16;
  return true;
}

std::int32_t GetInt(const Handler& handler, const char* section, const char* key, std::int32_t defaultValue) {
  char value[kSingleValueBuffer];
  // The default stands in only when GetString fails; a value that is found but has no digits gives
  // 0.
  if (!handler.GetString(section, key, value, sizeof value)) return defaultValue;
  return ReadNumber(value);
}

// Needs room for outCount entries in outInts. For "1,,2" the count is 3 and the entries are 1, 2,
// 0, because the numbers move up past the empty field.
bool GetIntList(const Handler& handler, std::int32_t* outInts, const char* section, const char* key,
                std::int32_t* outCount) {
  *outCount = 0;
  char value[kListValueBuffer];
  if (!handler.GetString(section, key, value, sizeof value)) return false;
  const std::string_view list(value);
  // Every comma counts a field, empty ones too; those read no number and
  // leave their entries at the end 0.
  const auto count = static_cast<std::int32_t>(std::count(list.begin(), list.end(), ',') + 1);
  *outCount = count;
  if (outInts == nullptr) return true;
  std::fill(outInts, outInts + count, 0);
  CommaFields fields(list);
  std::string_view field;
  // Non-empty fields number at most one more than the commas, so i stays below count.
  for (std::int32_t i = 0; fields.Next(field); ++i) outInts[i] = ReadNumber(field);
  return true;
}

// When outStrings is given, it must hold outCount pointers, each to a buffer with room for its
// item and the NUL; outMaxLen bytes are enough for the longest. A failed call sets outCount to 0
// but leaves outMaxLen as it was.
bool GetStringList(const Handler& handler, char** outStrings, const char* section, const char* key,
                   std::int32_t* outCount, std::int32_t* outMaxLen) {
  *outCount = 0;
  char value[kListValueBuffer];
  if (!handler.GetString(section, key, value, sizeof value)) return false;
  // A second cleaning: a ';' the index kept because a backslash escaped it
  // now ends the value.
  text::CleanValue(value, /*stripComment=*/true, /*stripQuotes=*/false);
  const std::string_view list(value);
  // The cleaning can empty the value, and SplitStringList must not be given empty text.
  if (list.empty()) return false;
  const std::vector<std::string> items = SplitStringList(list);
  std::size_t longest = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    // The extra byte copies the NUL that c_str supplies.
    if (outStrings != nullptr) std::memcpy(outStrings[k], items[k].c_str(), items[k].size() + 1);
    longest = std::max(longest, items[k].size());
  }
  *outCount = static_cast<std::int32_t>(items.size());
  *outMaxLen = static_cast<std::int32_t>(longest + 1);
  return true;
}

bool SetInt(Handler& handler, const char* section, const char* key, std::int32_t value) {
  std::string text;
  AppendNumber(text, value);
  return handler.SetString(section, key, text.c_str());
}

bool SetRect(Handler& handler, const char* section, const char* key, std::int32_t left, std::int32_t top,
             std::int32_t right, std::int32_t bottom) {
  // The order left, top, right, bottom fixes the order in which GetRect returns the numbers.
  const std::int32_t numbers[] = {left, top, right, bottom};
  return SetIntList(handler, section, key, numbers, 4);
}

bool SetPoint(Handler& handler, const char* section, const char* key, std::int32_t x, std::int32_t y) {
  const std::int32_t numbers[] = {x, y};
  return SetIntList(handler, section, key, numbers, 2);
}

bool SetIntList(Handler& handler, const char* section, const char* key, const std::int32_t* values,
                std::int32_t count) {
  // A null pointer is accepted with a count of 0 or less, since the loop then reads nothing and an
  // empty value is written.
  if (values == nullptr && count > 0) return false;
  std::string text;
  for (std::int32_t i = 0; i < count; ++i) {
    // The comma goes before every number but the first, so {1, 2} becomes "1,2" with no empty
    // field at the end.
    if (i != 0) text.push_back(',');
    AppendNumber(text, values[i]);
  }
  return handler.SetString(section, key, text.c_str());
}

}  // namespace values
