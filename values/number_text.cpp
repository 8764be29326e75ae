/*
 * Reads and writes decimal numbers and walks comma lists without copying them. CommaFields holds
 * the unread rest of the list as a view, and each call of Next moves it forward, so the list's
 * characters must outlive both the object and the fields it hands out.
 */
#include "values/number_text.h"

#include <charconv>
#include <limits>

namespace values {
namespace {

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int32_t ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The magnitude stops growing once it is past every 32-bit result, so it
  // never overflows however many digits follow.
  constexpr std::int64_t kBeyondRange = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // The last step starts below 2^32, so the magnitude stays under about 4.3e10 and its negation
    // fits as well.
    if (magnitude < kBeyondRange) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t number = negative ? -magnitude : magnitude;
  if (number < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (number > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(number);
}

bool CommaFields::Next(std::string_view& field) {
  const std::size_t start = rest_.find_first_not_of(',');
  if (start == std::string_view::npos) {
    rest_ = {};
    return false;
  }
  rest_.remove_prefix(start);
  const std::size_t end = rest_.find(',');
  field = rest_.substr(0, end);
  // The comma after the field stays in the rest; the next call skips it along with any others in
  // the run.
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
  return true;
}

void AppendNumber(std::string& text, std::int32_t value) {
  // The longest result, -2147483648, takes 11 characters, so to_chars cannot run out of room.
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

}  // namespace values
