// Placeholder: the index lands with the sections and keys work.
#include "index/section_index.h"
#include "profile/profile_handler.h"

namespace profile {
bool ProfileHandler::GetString(const char*, const char*, char*, std::int32_t) const { return false; }
bool ProfileHandler::HasSection(const char*) const { return false; }
std::int32_t ProfileHandler::Reload() { return RebuildIndex(); }
std::int32_t ProfileHandler::RebuildIndex() {
  ClearIndex();
  return 0;
}
void ProfileHandler::ClearIndex() {
  delete sections;
  sections = nullptr;
}
}  // namespace profile
