// A profile's sections, keys and cleaned values as JSON, the way a host
// reading through the module sees them.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_JSON_EXPORT_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_JSON_EXPORT_H_

#include <nlohmann/json.hpp>

#include "profile_file.h"

namespace profilectl {

// One object: section name -> { key -> cleaned value }, sections and keys
// in text order. A later section or key whose name equals an earlier one
// (ASCII letters compared without case) is left out, as lookups never
// reach it. A value the module cannot deliver is null. Text that is not
// UTF-8 is read as Latin-1, so every byte survives.
nlohmann::ordered_json ExportProfile(const ProfileFile& profile);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_JSON_EXPORT_H_
