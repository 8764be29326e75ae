// Placeholder: editing lands with the editing work.
#include "profile/profile_handler.h"

namespace profile {
bool ProfileHandler::SetString(const char*, const char*, const char*) { return false; }
bool ProfileHandler::DeleteSection(const char*) { return false; }
bool ProfileHandler::DeleteKey(const char*, const char*) { return false; }
}  // namespace profile
