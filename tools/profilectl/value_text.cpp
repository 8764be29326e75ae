/*
 * Parses numbers and comma lists strictly, and checks or encodes text before it goes into a
 * profile line. ParseInts hands each field to ParseInt, so one bad field fails the whole list,
 * whereas ListFields merely drops empty fields. EditProblem judges the text exactly as it would be
 * written, so a value that needs escapes or quotes goes through EncodedValue first and the result
 * is then checked.
 */
#include "value_text.h"

#include <algorithm>
#include <charconv>

namespace profilectl {
namespace {

// The longest names and values that lookups return.
constexpr std::size_t kLongestName = PROFILE_MAX_NAME_LENGTH;
constexpr std::size_t kLongestValue = PROFILE_MAX_VALUE_LENGTH;

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Strips spaces only; tabs and other white space stay and count as part of the text.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A ';' without a backslash before it begins a comment when read.
bool HasCommentStart(std::string_view text) {
  for (std::size_t at = text.find(';'); at != std::string_view::npos; at = text.find(';', at + 1)) {
    // In "a\;b;c" the first ';' follows a backslash and is passed over, and the second makes this
    // true. Testing at == 0 first keeps the index from wrapping.
    if (at == 0 || text[at - 1] != '\\') return true;
  }
  return false;
}

std::string NameProblem(const char* what, std::string_view name) {
  if (HasLineBreak(name)) return std::string(what) + " holds a line break";
  if (name.size() > kLongestName) {
    return std::string(what) + " is longer than " + std::to_string(kLongestName) + " characters";
  }
  // An empty string means no problem, which is what EditProblem tests for.
  return {};
}

}  // namespace

std::optional<std::int32_t> ParseInt(std::string_view text) {
  text = TrimSpaces(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is removed by hand; without this test
    // "+-5" would then read as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requiring the end to be reached refuses "12x", and the error code refuses 2147483648, one past
  // the range.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::int32_t>> ParseInts(std::string_view text) {
  std::vector<std::int32_t> values;
  // Blank text must be caught here, because ParseInt would refuse it as an empty field.
  if (TrimSpaces(text).empty()) return values;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::optional<std::int32_t> value = ParseInt(text.substr(0, comma));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string_view::npos) return values;
    // After the comma of "1," the text is empty, and the next round fails on that empty field
    // rather than ending the list.
    text.remove_prefix(comma + 1);
  }
}

std::vector<std::string_view> ListFields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    // A comma at position 0 means an empty field, so ",a,,b" gives "a" and "b". The views point
    // into the caller's text.
    if (comma != 0) fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return fields;
}

bool ReadsAsNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsCSpace(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  // "12abc" passes here although ParseInt refuses it; a lone "-" fails.
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

// Returns the first problem found, with the section checked before the key and the key before the
// value.
std::string EditProblem(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty()) return "the section name is empty";
  if (std::string problem = NameProblem("the section name", section); !problem.empty()) return problem;
  if (section.find(']') != std::string_view::npos) return "the section name holds ']'";

  if (key.empty()) return "the key is empty";
  if (std::string problem = NameProblem("the key", key); !problem.empty()) return problem;
  if (key.find_first_of("=;") != std::string_view::npos) return "the key holds '=' or ';'";
  if (key.front() == '[') return "the key begins with '['";
  // A new key line goes in at the body's start, which passes over tabs.
  if (key.front() == '\t') return "the key begins with a tab, which reading drops";
  if (TrimSpaces(key).size() != key.size()) return "the key begins or ends with a space";

  if (HasLineBreak(value)) return "the value holds a line break";
  if (HasCommentStart(value)) return "the value holds ';', which would begin a comment (write \\; for a semicolon)";
  if (TrimSpaces(value).size() != value.size()) {
    return "the value begins or ends with a space, which reading drops (enclose it in double quotes)";
  }
  // The size counts the backslashes and enclosing quotes that EncodedValue adds, since they are
  // part of the text given here.
  if (value.size() > kLongestValue) {
    return "the value is longer than " + std::to_string(kLongestValue) + " characters, which reading cannot return";
  }
  return {};
}

std::string EncodedValue(std::string_view cleaned) {
  std::string encoded;
  for (const char c : cleaned) {
    if (c == ';') encoded += '\\';
    encoded += c;
  }
  const bool spaceAtEnd = !cleaned.empty() && (cleaned.front() == ' ' || cleaned.back() == ' ');
  // For a lone '"' front and back are the same character, so it is enclosed too and becomes three
  // quotes.
  const bool quotesAtEnds = !cleaned.empty() && cleaned.front() == '"' && cleaned.back() == '"';
  return spaceAtEnd || quotesAtEnds ? '"' + encoded + '"' : encoded;
}

}  // namespace profilectl
