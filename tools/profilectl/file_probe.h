// Questions about a file that explain why the module could not use it.
// The module reports failure with a truth value alone; these give the
// likely reason. All of the system-specific file checks live here, and
// the one way profilectl creates a profile.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_FILE_PROBE_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_FILE_PROBE_H_

#include <string>

namespace profilectl {

// True when this process may write the existing file.
bool MayWrite(const std::string& path);
// True when this process may create files in the folder that holds path.
bool MayCreateBeside(const std::string& path);
// True when another handle holds the file locked, as the module's own
// opens do while they read or write it.
bool HeldByAnother(const std::string& path);

// Creates an empty file at path (with the bits the umask leaves of
// rw-rw-rw-; on Windows with the folder's inherited access) unless a name
// is there already, even a symbolic link to nothing, which is never
// followed. Returns 0, or the error number: EEXIST when the name was there.
int CreateEmptyFile(const std::string& path);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_FILE_PROBE_H_
