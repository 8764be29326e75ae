// A profile file on disk, loaded into a handler for one command.
//
// Unlike the module's Open, which creates a missing file and makes a
// read-only one writable, this refuses a file that is not there (or, for
// an edit, that may not be written, or one too large for the module to
// load) and gives the file back its permission bits: a read as soon as
// it is loaded, an edit when this is destroyed. It holds the file's
// ProfileLock for as long, so that every edit lands; while other processes
// hold the lock or the file, it waits, up to 5 seconds in all. It keeps
// the bytes as stored, which tell a plain file from an enciphered one, and
// explains a failed save.
//
// A profile may also be held in memory only (standard input, or the empty
// file a dry run would create): loaded as plain text, without lock or
// file, and never saved.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_FILE_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_FILE_H_

#include <chrono>
#include <optional>
#include <string>

#include "permission_guard.h"
#include "profile_lock.h"
#include "profile_module.h"
#include "tool_error.h"

namespace profilectl {

// kRead refuses a text that does not read as a profile, kInspect loads it
// too (for a command that describes the file), kEdit refuses it and a file
// that may not be written, and kCreate is kEdit that first creates a
// missing file, plain and empty.
enum class Access { kRead, kInspect, kEdit, kCreate };

class ProfileFile {
 public:
  // Opens an existing profile. Throws ToolError: not found for a missing
  // file (but for kCreate); usage or I/O for a file kCreate cannot create
  // (a symbolic link to nothing among them), a folder, a file that cannot be read, one of
  // 4 GiB - 1 bytes or more, one still held by others when the wait ends,
  // or (for kEdit) one that may not be written or that deciphers to
  // binary data; not a profile (for kRead) for one that deciphers to
  // binary data.
  ProfileFile(const ProfileModule& module, const std::string& path, Access access);
  // Loads `bytes` as plain text, named `name` in messages. Throws ToolError:
  // usage or I/O when the module cannot load them; not a profile (for
  // kRead) when they are binary data.
  static ProfileFile InMemory(const ProfileModule& module, const std::string& name, std::string bytes, Access access);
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
  // reason when the module could not save, also when another program
  // still holds the file when the wait ends. The file is then unchanged.
  void Save() const;

  // A ToolError that names this file.
  ToolError Error(ExitCode code, const std::string& reason) const;

 private:
  ProfileFile(const ProfileModule& module, const std::string& name, std::string bytes, Access access);
  // Throws the ToolError that `access` calls for when the loaded text does
  // not read as a profile.
  void CheckReadsAsProfile(Access access, bool inMemory) const;
  // Creates the missing file for kCreate.
  void CreateMissing() const;
  // Opens the file through the module, again while another holds it.
  void LoadThroughModule();
  ToolError Held(const std::string& what) const;
  ToolError PathTooLong() const;
  ToolError TooLarge() const;

  std::string path_;
  Handler handler_;
  std::chrono::steady_clock::time_point deadline_;
  std::string stored_;
  // Declared in this order so that the bits are back before the lock goes.
  std::optional<ProfileLock> lock_;
  std::optional<PermissionGuard> guard_;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_PROFILE_FILE_H_
