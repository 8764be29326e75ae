// A profile file on disk, loaded into a handler for one command.
//
// Unlike the module's Open, which creates a missing file and makes a
// read-only one writable, this refuses a file that is not there (or, for
// an edit, that may not be written) and gives the file back its permission
// bits when it is done. It keeps the bytes as stored, which tell a plain
// file from an enciphered one, and explains a failed save.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_FILE_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_FILE_H_

#include <filesystem>
#include <string>

#include "profile_module.h"
#include "tool_error.h"

namespace profilectl {

enum class Access { kRead, kEdit };

class ProfileFile {
 public:
  // Opens an existing profile. Throws ToolError: not found for a missing
  // file; usage or I/O for a folder, a file that cannot be read, or (for
  // kEdit) one that may not be written or that deciphers to binary data.
  ProfileFile(const ProfileModule& module, const std::string& path, Access access);
  ~ProfileFile();
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;

  const std::string& path() const { return path_; }
  ProfileHandler* handler() const { return handler_.get(); }
  const ProfileHandlerInterface* operator->() const { return handler_.operator->(); }
  // The file's bytes as they were on disk when it was opened.
  const std::string& stored() const { return stored_; }
  // The text the handler holds, deciphered; never null.
  const char* text() const;

  // Writes the edits back; throws ToolError (usage or I/O) with the likely
  // reason when the module could not save. The file is then unchanged.
  void Save() const;

  // A ToolError that names this file.
  ToolError Error(ExitCode code, const std::string& reason) const;

 private:
  void RestorePermissions() const;

  std::string path_;
  Handler handler_;
  std::string stored_;
  std::filesystem::perms permissions_ = std::filesystem::perms::unknown;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_FILE_H_
