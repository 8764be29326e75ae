// A profile's sections, keys and cleaned values written out the way a host
// reading through the module sees them, in one of four forms, each entry
// as soon as it is read.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_EXPORT_FORMATS_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_EXPORT_FORMATS_H_

#include <ostream>
#include <string>
#include <string_view>

#include "profile_file.h"
#include "tool_error.h"

namespace profilectl {

// kJson: {"section": {"key": "value"}}, indented by two spaces.
// kIni: the cleaned view as a profile, values written so that they read
//   back as they were cleaned (EncodedValue).
// kSh: Section_Key='value' lines for a POSIX shell (ShellName, ShellQuoted).
// kLines: "[section] key=value" lines, the cleaned value as it is.
enum class ExportFormat { kJson, kIni, kSh, kLines };

// Writes every section with its keys and cleaned values, in text order. A
// later section or key whose name equals an earlier one (ASCII letters
// compared without case) is left out, as lookups never reach it. A value
// the module cannot deliver is null in JSON; the other forms leave the key
// out with a warning, as kSh does a name it has written already.
void ExportProfile(const ProfileFile& profile, ExportFormat format, std::ostream& out, const Warn& warn);

// The text itself when it is UTF-8, else read as Latin-1 and converted,
// so that every byte survives in JSON.
std::string AsUtf8(std::string_view text);

// AsUtf8(text) as a JSON string, quoted and escaped.
std::string JsonString(std::string_view text);

// A shell variable name for a key: the section name, '_' and the key, each
// byte that is no ASCII letter, digit or '_' replaced by '_', and a '_' in
// front when the section begins with a digit.
std::string ShellName(std::string_view section, std::string_view key);

// The text in single quotes for a POSIX shell, each ' written as '\''.
std::string ShellQuoted(std::string_view text);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_EXPORT_FORMATS_H_
