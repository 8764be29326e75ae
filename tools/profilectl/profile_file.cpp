#include "profile_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "file_probe.h"
#include "storage_form.h"
#include "tool_error.h"

namespace profilectl {
namespace fs = std::filesystem;
namespace {

// The module refuses paths that do not fit its 260-byte name field.
constexpr std::size_t kLongestPath = 259;

bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

ProfileFile::ProfileFile(const ProfileModule& module, const std::string& path, Access access)
    : path_(path), handler_(module.CreateHandler()) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) throw Error(kExitNotFound, "no such file");
  if (error) throw Error(kExitUsageOrIo, "cannot be read: " + error.message());
  if (fs::is_directory(status)) throw Error(kExitUsageOrIo, "is a folder, not a profile");
  if (!fs::is_regular_file(status)) throw Error(kExitUsageOrIo, "is not a regular file");
  if (path.size() > kLongestPath) {
    throw Error(kExitUsageOrIo, "path too long for the module (" + std::to_string(kLongestPath) + " characters at most)");
  }
  if (access == Access::kEdit && !MayWrite(path)) throw Error(kExitUsageOrIo, "no permission to write it");
  if (!ReadWhole(path, stored_)) throw Error(kExitUsageOrIo, "cannot be read");

  permissions_ = status.permissions();
  if (handler_->Open(handler(), path.c_str()) != 0) {
    RestorePermissions();
    if (HeldByAnother(path)) throw Error(kExitUsageOrIo, "cannot be opened: in use by another process");
    throw Error(kExitUsageOrIo, "the module cannot open it (unreadable, or its key-table entry is not configured)");
  }
  // Saved back, such a text would come out as the old bytes with an
  // enciphered tail: the edit would damage the file.
  if (access == Access::kEdit && ClassifyStorage(stored_, text()) == StorageForm::kEnciphered &&
      !ReadsAsText(stored_, text())) {
    RestorePermissions();
    throw Error(kExitUsageOrIo,
                "not edited: it deciphers to binary data (another key table, or a plain file taken for enciphered)");
  }
}

ProfileFile::~ProfileFile() { RestorePermissions(); }

void ProfileFile::RestorePermissions() const {
  std::error_code error;
  if (permissions_ != fs::perms::unknown && fs::status(path_, error).permissions() != permissions_) {
    fs::permissions(path_, permissions_, error);  // best effort: the edit itself has succeeded or failed already
  }
}

const char* ProfileFile::text() const {
  const char* held = handler_->GetText(handler());
  return held != nullptr ? held : "";
}

void ProfileFile::Save() const {
  if (handler_->Save(handler()) != 0) return;
  if (!MayCreateBeside(path_)) throw Error(kExitUsageOrIo, "cannot be saved: no permission to write in its folder");
  if (HeldByAnother(path_)) throw Error(kExitUsageOrIo, "cannot be saved: in use by another process");
  throw Error(kExitUsageOrIo, "cannot be saved: the module could not write it");
}

ToolError ProfileFile::Error(ExitCode code, const std::string& reason) const {
  return ToolError(code, path_ + ": " + reason);
}

}  // namespace profilectl
