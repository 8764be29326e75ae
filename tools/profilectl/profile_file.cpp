#include "profile_file.h"

#include <fstream>
#include <system_error>
#include <thread>

#include "file_probe.h"
#include "storage_form.h"
#include "tool_error.h"

namespace profilectl {
namespace fs = std::filesystem;
namespace {

// The module refuses paths that do not fit its 260-byte name field.
constexpr std::size_t kLongestPath = 259;
// The module's 32-bit length leaves no room for files of 4 GiB - 1 bytes
// or more: it does not load them.
constexpr std::uintmax_t kLargestLoadable = 0xFFFFFFFEu;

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
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) throw Error(kExitNotFound, "no such file");
  if (error) throw Error(kExitUsageOrIo, "cannot be read: " + error.message());
  if (fs::is_directory(status)) throw Error(kExitUsageOrIo, "is a folder, not a profile");
  if (!fs::is_regular_file(status)) throw Error(kExitUsageOrIo, "is not a regular file");
  if (path.size() > kLongestPath) {
    throw Error(kExitUsageOrIo, "path too long for the module (" + std::to_string(kLongestPath) + " characters at most)");
  }
  if (const std::uintmax_t size = fs::file_size(path, error); !error && size > kLargestLoadable) throw TooLarge();
  if (access == Access::kEdit && !MayWrite(path)) throw Error(kExitUsageOrIo, "no permission to write it");

  lock_.emplace(path, access == Access::kEdit ? ProfileLock::Kind::kEdit : ProfileLock::Kind::kRead);
  if (!lock_->Acquire(deadline_)) throw Held("cannot be opened");
  // Read under the lock, so that the bytes and bits are those the module loads.
  if (!ReadUpToLimit(path, stored_)) throw Error(kExitUsageOrIo, "cannot be read");
  if (stored_.size() > kLargestLoadable) throw TooLarge();
  guard_.emplace(path, fs::status(path, error).permissions());

  LoadThroughModule();
  // Saved back, such a text would come out as the old bytes with an
  // enciphered tail: the edit would damage the file.
  if (access == Access::kEdit && ClassifyStorage(stored_, text()) == StorageForm::kEnciphered &&
      !ReadsAsText(stored_, text())) {
    throw Error(kExitUsageOrIo,
                "not edited: it deciphers to binary data (another key table, or a plain file taken for enciphered)");
  }
  // A read has all it needs in memory: the file is given back at once,
  // before any output, which may take as long as its reader likes.
  if (access == Access::kRead) {
    guard_->Restore();
    lock_.reset();
  }
}

ProfileFile::~ProfileFile() = default;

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

ToolError ProfileFile::TooLarge() const {
  return Error(kExitUsageOrIo, "too large: the module loads files of at most " + std::to_string(kLargestLoadable) +
                                   " bytes (4 GiB - 2)");
}

}  // namespace profilectl
