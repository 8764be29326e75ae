// Windows error codes (GetLastError) as the messages profilectl prints,
// and as the errno values its system-neutral code compares.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_WINDOWS_ERROR_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_WINDOWS_ERROR_H_

#include <string>

namespace profilectl {

// The system's text for the code, on one line without a final period,
// e.g. "Access denied"; "error <code>" when the system has none.
std::string WindowsErrorText(unsigned long code);

// The errno value nearest to the code: EEXIST, ENOENT, EACCES, ENOSPC,
// else EIO.
int ErrnoOf(unsigned long code);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_WINDOWS_ERROR_H_
