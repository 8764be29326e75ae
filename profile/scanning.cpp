// Placeholder: scanning lands with the sections and keys work.
#include "profile/profile_handler.h"

namespace profile {
// These lookups answer as for a text without sections, whatever the arguments: null for a search,
// 0 for the count.
const char* ProfileHandler::FindSection(const char*) const { return nullptr; }
const char* ProfileHandler::FindNextSection(const char*, const char*) const { return nullptr; }
std::int32_t ProfileHandler::GetSectionCount() const { return 0; }
// False comes back without a write to the output buffers, so callers must not read them.
bool ProfileHandler::GetSectionName(std::int32_t, char*, std::int32_t) const { return false; }
bool ProfileHandler::GetKeyAt(const char*, std::int32_t, char*, std::int32_t, char*, std::int32_t) const {
  return false;
}
const char* ProfileHandler::FindKeyValue(const char*, const char*) const { return nullptr; }
}  // namespace profile
