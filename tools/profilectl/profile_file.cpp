#include "profile_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include "file_probe.h"
#include "storage_form.h"
#include "tool_error.h"

namespace profilectl {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kLongestPath = PROFILE_MAX_PATH_LENGTH;
// The module's 32-bit length leaves no room for files of 4 GiB - 1 bytes
// or more: it does not load them.
constexpr std::uintmax_t kLargestLoadable = PROFILE_MAX_TEXT_LENGTH;

// How long a command waits for other processes to let go of the file:
// another profilectl's lock, or any holder that keeps the module's own
// opens and saves from succeeding.
constexpr std::chrono::seconds kPatience{5};
constexpr std::chrono::milliseconds kRetryInterval{5};
// The module's opens of the file are brief: one that failed may have met a
// holder that is gone by the time the failure is looked into. So a failure
// without a holder in sight is tried again a few times before it counts.
constexpr int kUnexplainedRetries = 10;

// Reads the file's bytes, but never more than one beyond the largest the
// module loads, so that a file that grew after its size was checked is
// still refused before it fills the memory.
bool ReadUpToLimit(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string chunk(1 << 20, '\0');
  while (bytes.size() <= kLargestLoadable && in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  return !in.bad();
}

}  // namespace

ProfileFile::ProfileFile(const ProfileModule& module, const std::string& path, Access access)
    : path_(path), handler_(module.CreateHandler()), deadline_(std::chrono::steady_clock::now() + kPatience) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found && access == Access::kCreate) {
    CreateMissing();
    status = fs::status(path, error);
  }
  if (access == Access::kCreate) access = Access::kEdit;
  if (status.type() == fs::file_type::not_found) throw Error(kExitNotFound, "no such file");
  if (error) throw Error(kExitUsageOrIo, "cannot be read: " + error.message());
  if (fs::is_directory(status)) throw Error(kExitUsageOrIo, "is a folder, not a profile");
  if (!fs::is_regular_file(status)) throw Error(kExitUsageOrIo, "is not a regular file");
  if (path.size() > kLongestPath) throw PathTooLong();
  if (const std::uintmax_t size = fs::file_size(path, error); !error && size > kLargestLoadable) throw TooLarge();
  if (access == Access::kEdit && !MayWrite(path)) throw Error(kExitUsageOrIo, "no permission to write it");

  lock_.emplace(path, access == Access::kEdit ? ProfileLock::Kind::kEdit : ProfileLock::Kind::kRead);
  if (!lock_->Acquire(deadline_)) throw Held("cannot be opened");
  // Read under the lock, so that the bytes and bits are those the module loads.
  if (!ReadUpToLimit(path, stored_)) throw Error(kExitUsageOrIo, "cannot be read");
  if (stored_.size() > kLargestLoadable) throw TooLarge();
  guard_.emplace(path, fs::status(path, error).permissions());

  LoadThroughModule();
  CheckReadsAsProfile(access, false);
  // A read has all it needs in memory: the file is given back at once,
  // before any output, which may take as long as its reader likes.
  if (access != Access::kEdit) {
    guard_->Restore();
    lock_.reset();
  }
}

ProfileFile::ProfileFile(const ProfileModule& module, const std::string& name, std::string bytes, Access access)
    : path_(name), handler_(module.CreateHandler()), deadline_(std::chrono::steady_clock::now()),
      stored_(std::move(bytes)) {
  if (stored_.size() > kLargestLoadable) throw TooLarge();
  if (handler_->OpenMemory(handler(), stored_.data(), static_cast<std::uint32_t>(stored_.size()), nullptr) < 0) {
    throw Error(kExitUsageOrIo, "the module cannot load it (out of memory)");
  }
  CheckReadsAsProfile(access, true);
}

ProfileFile ProfileFile::InMemory(const ProfileModule& module, const std::string& name, std::string bytes,
                                  Access access) {
  return ProfileFile(module, name, std::move(bytes), access);
}

ProfileFile::~ProfileFile() = default;

void ProfileFile::CreateMissing() const {
  if (path_.size() > kLongestPath) throw PathTooLong();
  const int error = CreateEmptyFile(path_);
  // EEXIST: another process has just created it, which is as good.
  if (error == EEXIST) {
    std::error_code unused;
    if (fs::is_symlink(fs::symlink_status(path_, unused)) && !fs::exists(path_, unused)) {
      throw Error(kExitUsageOrIo, "not created: it is a symbolic link to nothing");
    }
  } else if (error != 0) {
    throw Error(kExitUsageOrIo, std::string("cannot be created: ") + std::strerror(error));
  }
}

void ProfileFile::CheckReadsAsProfile(Access access, bool inMemory) const {
  // A file on disk in plain form is its bytes as they are; only deciphered
  // bytes, and bytes taken as plain without a look, can be misread.
  if (access == Access::kInspect || ReadsAsText(stored_, text())) return;
  if (!inMemory && ClassifyStorage(stored_, text()) != StorageForm::kEnciphered) return;
  // Saved back, such a text would come out as the old bytes with an
  // enciphered tail: the edit would damage the file.
  if (access == Access::kEdit) {
    throw Error(kExitUsageOrIo,
                "not edited: it deciphers to binary data (another key table, or a plain file taken for enciphered)");
  }
  if (inMemory) {
    throw Error(kExitNotAProfile,
                "does not read as a profile: it holds NUL or control bytes (standard input is read as plain text; "
                "give an enciphered profile by its file name)");
  }
  const std::string why = DecipheredByName(path_)
                              ? "its name ends in 'c', so the module deciphered it"
                              : "a byte of 0x80 or more among its first 32 (a UTF-8 byte-order mark or letter, say) "
                                "made the module take it for enciphered and decipher it";
  throw Error(kExitNotAProfile, "does not read as a profile: " + why + " (key-table entry " +
                                    KeyTableEntryFor(path_) +
                                    ") into binary data; a plain profile needs the line '; Created using Quillframe' "
                                    "at its top, an enciphered one the key table it was written with");
}

void ProfileFile::LoadThroughModule() {
  int unexplained = 0;
  while (handler_->Open(handler(), path_.c_str()) != 0) {
    if (!HeldByAnother(path_) && ++unexplained > kUnexplainedRetries) {
      throw Error(kExitUsageOrIo, "the module cannot open it (unreadable, or its key-table entry is not configured)");
    }
    if (std::chrono::steady_clock::now() >= deadline_) throw Held("cannot be opened");
    std::this_thread::sleep_for(kRetryInterval);
  }
}

const char* ProfileFile::text() const {
  const char* held = handler_->GetText(handler());
  return held != nullptr ? held : "";
}

void ProfileFile::Save() const {
  // A failed save leaves the file as it was, so it may be tried again
  // while another program holds the file.
  while (handler_->Save(handler()) == 0) {
    if (!MayCreateBeside(path_)) throw Error(kExitUsageOrIo, "cannot be saved: no permission to write in its folder");
    if (!HeldByAnother(path_)) throw Error(kExitUsageOrIo, "cannot be saved: the module could not write it");
    if (std::chrono::steady_clock::now() >= deadline_) throw Held("cannot be saved");
    std::this_thread::sleep_for(kRetryInterval);
  }
}

ToolError ProfileFile::Error(ExitCode code, const std::string& reason) const {
  return ToolError(code, path_ + ": " + reason);
}

ToolError ProfileFile::Held(const std::string& what) const {
  return Error(kExitUsageOrIo, what + ": in use by another process (still held after " +
                                   std::to_string(kPatience.count()) + " seconds)");
}

ToolError ProfileFile::PathTooLong() const {
  return Error(kExitUsageOrIo, "path too long for the module (" + std::to_string(kLongestPath) + " characters at most)");
}

ToolError ProfileFile::TooLarge() const {
  return Error(kExitUsageOrIo, "too large: the module loads files of at most " + std::to_string(kLargestLoadable) +
                                   " bytes (4 GiB - 2)");
}

}  // namespace profilectl
