/*
 * Builds the profile as one ordered JSON object in memory and returns it, leaving the writing to
 * the caller. Sections and keys are read in text order, repeats are dropped by their folded names,
 * and names and values pass through AsUtf8 before they enter the object.
 */
#include "json_export.h"

#include <set>
#include <string>
#include <vector>

#include "profile_reading.h"

namespace profilectl {
namespace {

// The length of the valid UTF-8 sequence at text[at], or 0.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned minimum = 0;
  unsigned code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, minimum = 0x80, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, minimum = 0x800, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, minimum = 0x10000, code = lead & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // Refuses overlong forms, values past U+10FFFF and surrogates: C3 A9 gives 0xE9 and passes,
  // while E0 80 80 gives 0 and does not.
  return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

std::string AsUtf8(const std::string& text) {
  bool valid = true;
  for (std::size_t at = 0; valid && at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    valid = length != 0;
    at += length;
  }
  // One invalid byte sends the whole text through the Latin-1 conversion below.
  if (valid) return text;
  std::string converted;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      converted += c;
    } else {
      // The top two bits go into the first byte and the low six into the second: FC becomes C3 BC.
      converted += static_cast<char>(0xC0 | (byte >> 6));
      converted += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return converted;
}

// Names as the module matches them: ASCII letters without case.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return folded;
}

}  // namespace

nlohmann::ordered_json ExportProfile(const ProfileFile& profile) {
  // Made an object at once, so a profile without sections gives {} and not null.
  nlohmann::ordered_json sections = nlohmann::ordered_json::object();
  std::set<std::string> sectionsSeen;
  for (const std::string& section : SectionNames(profile)) {
    if (!sectionsSeen.insert(Folded(section)).second) continue;
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    std::set<std::string> keysSeen;
    for (const std::string& key : KeyNames(profile, section)) {
      if (!keysSeen.insert(Folded(key)).second) continue;
      const std::optional<std::string> value = CleanedValue(profile, section, key);
      // A null marks a missing value and stays distinct from "", which is an empty one.
      keys[AsUtf8(key)] = value ? nlohmann::ordered_json(AsUtf8(*value)) : nlohmann::ordered_json(nullptr);
    }
    // Stored after the key loop, so a section without keys still appears, as {}.
    sections[AsUtf8(section)] = std::move(keys);
  }
  return sections;
}

}  // namespace profilectl
