// Where the module's own binary lives, for files installed beside it.
#ifndef PROFILE_HANDLER_PLATFORM_MODULE_PATH_H_
#define PROFILE_HANDLER_PLATFORM_MODULE_PATH_H_

#include <string>

namespace platform {

// The folder that holds the binary this code was linked into, with a
// trailing separator, or an empty string when it cannot be found.
std::string ModuleDirectory();

}  // namespace platform

#endif  // PROFILE_HANDLER_PLATFORM_MODULE_PATH_H_
