// Placeholder: every file is taken as plain until detection lands.
#include "profile/profile_handler.h"

namespace profile {
bool ProfileHandler::DecodeLoadedText() { return true; }
char* ProfileHandler::EncodeForSave() const { return nullptr; }
}  // namespace profile
