/*
 * Turns the bytes of a document into a list of sections, keys and values that can be written, or
 * throws a ToolError naming the document. ReadMergeDocument refuses control bytes first, picks one
 * of two readers, joins duplicates and then tests each item, so one bad item rejects the whole
 * document. JSON is collected straight from parser events, while INI text is loaded as an
 * in-memory profile so that the module's own lookups decide what it holds. The INI reader has
 * already dropped repeated names when Unique runs, so the last-value rule there takes effect for
 * JSON.
 */
#include "merge_document.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "profile_file.h"
#include "profile_reading.h"
#include "tool_error.h"
#include "value_text.h"

namespace profilectl {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Makes a comparison key only: items keep the spelling they came with. Just a to z change,
// whatever the locale, so "Paths" and "PATHS" meet while bytes of 0x80 or more stay as they are.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return folded;
}

std::string Where(const MergeItem& item) { return "[" + item.section + "] " + item.key; }

bool IsBinary(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // byte without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F;
  });
}

// Empty or blank input counts as INI, and so does a leading '[', which opens a section header
// there.
bool LooksLikeJson(std::string_view bytes) {
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '{';
}

// Collects {"section": {"key": value}} from the parser's events; any other
// shape stops the parse with `problem` set.
class JsonItems : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<MergeItem> items;
  std::string problem;

  bool null() override { return Item(std::nullopt, "null"); }
  bool boolean(bool value) override { return Item(value ? "1" : "0", "a boolean"); }
  bool number_integer(number_integer_t value) override { return Item(std::to_string(value), "a number"); }
  bool number_unsigned(number_unsigned_t value) override { return Item(std::to_string(value), "a number"); }
  // Takes the parser's source text, so 1.50 stays "1.50". Integers too large for 64 bits arrive
  // here too and keep their digits.
  bool number_float(number_float_t, const string_t& text) override { return Item(text, "a number"); }
  bool string(string_t& value) override { return Item(value, "a string"); }
  bool binary(binary_t&) override { return Item(std::nullopt, "binary data"); }
  bool start_object(std::size_t) override {
    if (depth_ == 2) return Item(std::nullopt, "an object");
    ++depth_;
    return true;
  }
  // Only depths 1 and 2 occur here, as start_object refuses a third level. The section name stays
  // set while the keys inside it are read.
  bool key(string_t& name) override {
    (depth_ == 1 ? section_ : key_) = name;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return Item(std::nullopt, "an array"); }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    // "[json.exception.parse_error.101] parse error at line 1, ..." without its tag.
    const std::string what = error.what();
    const std::size_t tagEnd = what.find("] ");
    problem = "malformed JSON: " + (tagEnd == std::string::npos ? what : what.substr(tagEnd + 2));
    return false;
  }

 private:
  // A value where a key's value stands becomes an item; anywhere else, or
  // of a kind that is no value (no text), it stops the parse.
  bool Item(const std::optional<std::string>& text, const char* kind) {
    // Returning false ends the parse, so each such branch sets the problem that ReadJson reports.
    // For {"A": 5} the number arrives at depth 1 and gives "section [A] is a number, not an object
    // of keys".
    if (depth_ == 0) {
      problem = std::string("the document is ") + kind + ", not an object of sections";
    } else if (depth_ == 1) {
      problem = "section [" + section_ + "] is " + kind + ", not an object of keys";
    } else if (!text) {
      problem = "[" + section_ + "] " + key_ + ": " + kind + " is no value (strings, numbers and booleans are)";
    } else {
      items.push_back({section_, key_, *text});
      return true;
    }
    return false;
  }

  // Objects now open: 0 outside the document, 1 among sections, 2 among a section's keys.
  int depth_ = 0;
  std::string section_;
  std::string key_;
};

std::vector<MergeItem> ReadJson(const std::string& name, const std::string& bytes) {
  JsonItems reader;
  if (!nlohmann::json::sax_parse(bytes, &reader)) throw ToolError(kExitUsageOrIo, name + ": " + reader.problem);
  // A member is not moved out on return by itself; without the move the list would be copied.
  return std::move(reader.items);
}

// The line number of the first line before the first header that holds
// more than white space and a comment, or 0 when there is none.
std::size_t KeyLineOutsideSections(const ProfileFile& document) {
  const char* text = document.text();
  // The pointer is taken to stand one character into the header, hence the step back below. With
  // no header, the whole text is searched.
  const char* firstHeader = document->FindNextSection(document.handler(), "", nullptr);
  const std::string_view before(
      text, firstHeader != nullptr ? static_cast<std::size_t>(firstHeader - 1 - text) : std::strlen(text));
  std::size_t number = 0;
  for (std::size_t at = 0; at <= before.size();) {
    std::size_t end = before.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = before.size();
    ++number;
    const std::string_view line = before.substr(at, end - at);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] != ';') return number;
    if (end < before.size() && before[end] == '\r' && end + 1 < before.size() && before[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return 0;
}

std::vector<MergeItem> ReadIni(const ProfileModule& module, const std::string& name, std::string bytes) {
  // kInspect skips the profile's own check for binary text; ReadMergeDocument has tested the bytes
  // before this.
  const ProfileFile document = ProfileFile::InMemory(module, name, std::move(bytes), Access::kInspect);
  if (const std::size_t line = KeyLineOutsideSections(document); line != 0) {
    throw ToolError(kExitUsageOrIo, name + ": line " + std::to_string(line) +
                                        " stands before the first section header, where no lookup reads it");
  }
  std::vector<MergeItem> items;
  std::unordered_set<std::string> sectionsSeen;
  for (const std::string& section : SectionNames(document)) {
    // A later section whose name differs only in case is passed over, so [A] followed by [a]
    // yields items from one pass.
    if (!sectionsSeen.insert(Folded(section)).second) continue;
    std::unordered_set<std::string> keysSeen;
    for (const KeyLine& line : KeyLines(document, section)) {
      if (!keysSeen.insert(Folded(line.key)).second) continue;
      const MergeItem where{section, line.key, {}};
      const std::optional<std::string> value = CleanedValue(document, section, line.key);
      // The raw length is tested as well, so an overlong value is refused even if the lookup
      // returns something for it.
      if (line.rawValue.size() > PROFILE_MAX_VALUE_LENGTH || !value) {
        throw ToolError(kExitUsageOrIo, name + ": " + Where(where) +
                                            ": lookups return no value for it (a value longer than " +
                                            std::to_string(PROFILE_MAX_VALUE_LENGTH) + " or a key longer than " +
                                            std::to_string(PROFILE_MAX_NAME_LENGTH) + " characters)");
      }
      items.push_back({section, line.key, *value});
    }
  }
  return items;
}

// One item per section and key, where the first stood, with the last value.
std::vector<MergeItem> Unique(std::vector<MergeItem> items) {
  std::vector<MergeItem> unique;
  std::unordered_map<std::string, std::size_t> placeOf;
  for (MergeItem& item : items) {
    // The separator keeps [AB] C and [A] BC from sharing an id.
    const std::string id = Folded(item.section) + '\0' + Folded(item.key);
    // The map holds indexes, which stay valid as the vector grows. Given [A] x=1, [B] y=2, [a]
    // X=3, the result is [A] x=3, [B] y=2.
    if (const auto [place, added] = placeOf.emplace(id, unique.size()); !added) {
      unique[place->second].value = std::move(item.value);
    } else {
      unique.push_back(std::move(item));
    }
  }
  return unique;
}

}  // namespace

std::vector<MergeItem> ReadMergeDocument(const ProfileModule& module, const std::string& name, std::string bytes,
                                         DocumentFormat format) {
  if (IsBinary(bytes)) throw ToolError(kExitUsageOrIo, name + ": not a document: it holds NUL or control bytes");
  // A byte-order mark would keep an INI text's first header off its line start.
  if (std::string_view(bytes).starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
  // Sniffing must follow the removal of the mark, whose first byte would otherwise hide the '{'.
  // An explicit format is taken without a look at the text.
  const bool json = format == DocumentFormat::kJson || (format == DocumentFormat::kSniff && LooksLikeJson(bytes));
  std::vector<MergeItem> items = Unique(json ? ReadJson(name, bytes) : ReadIni(module, name, std::move(bytes)));
  for (const MergeItem& item : items) {
    std::string problem = EditProblem(item.section, item.key, EncodedValue(item.value));
    if (problem.empty() && (item.section + item.key + item.value).find('\0') != std::string::npos) {
      problem = "it holds a NUL byte";
    }
    if (!problem.empty()) throw ToolError(kExitUsageOrIo, name + ": " + Where(item) + ": " + problem);
  }
  return items;
}

}  // namespace profilectl
