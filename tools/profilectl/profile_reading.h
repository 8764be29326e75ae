// Reading a loaded profile through the module's interface table: section
// names and keys from the text as it is, cleaned values from the index.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_READING_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_READING_H_

#include <optional>
#include <string>
#include <vector>

#include "profile_file.h"

namespace profilectl {

// Every section header's name, in text order.
std::vector<std::string> SectionNames(const ProfileFile& profile);

// True when the text has a section of that name (ASCII letters without case).
bool HasSection(const ProfileFile& profile, const std::string& section);

// The keys of the first section of that name, in text order, without the
// empty keys of comment and other lines that hold no key.
std::vector<std::string> KeyNames(const ProfileFile& profile, const std::string& section);

// One key line as GetKeyAt reads it: the key, and the raw value behind
// the '=' (empty for a line without one).
struct KeyLine {
  std::string key;
  std::string rawValue;
};

// As KeyNames, with each line's raw value.
std::vector<KeyLine> KeyLines(const ProfileFile& profile, const std::string& section);

// The key's value, cleaned (comment, spaces and enclosing quotes gone), or
// nothing when the section or key is not there.
std::optional<std::string> CleanedValue(const ProfileFile& profile, const std::string& section, const std::string& key);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_READING_H_
