// Loading a profile from a file or from memory, and saving it back.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "crypto/passphrase_cipher.h"
#include "platform/fault_injection.h"
#include "platform/win32.h"
#include "profile/profile_handler.h"
#include "text/ascii.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace profile {
namespace {

using platform::DWORD;
using platform::HANDLE;

constexpr std::uint32_t kNoSize = 0xFFFFFFFFu;

// Size of the named file; kNoSize when it cannot be opened or measured, or
// is 4 GiB - 1 bytes or larger and so does not fit the 32-bit length. A
// size taken as 0 would load an empty text that a save then writes over
// the file.
std::uint32_t QueryFileSize(const char* path) {
  HANDLE file = platform::CreateFileA(path, platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING,
                                      platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == platform::INVALID_HANDLE_VALUE) return kNoSize;
  DWORD high = 0;
  const DWORD low = platform::GetFileSize(file, &high);
  platform::CloseHandle(file);
  return high != 0 ? kNoSize : low;
}

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::size_t kTemporaryDigits = 8;

// Where the target's own name begins: 0 when it has no folder part.
std::size_t NameStart(const std::string& target) { return target.find_last_of("/\\") + 1; }

// The name of each temporary file of a save of target, as far as it is
// the same for all: the target's own name, cut where the suffix would take
// it beyond the 255 bytes a folder entry may hold (so that a file with a
// long name can still be saved), and ".~". The folder part is not included.
std::string TemporaryNamePrefix(const std::string& target) {
  constexpr std::size_t kMaxEntryName = 255;
  constexpr std::size_t kSuffixLength = 2 + kTemporaryDigits;
  return target.substr(NameStart(target), kMaxEntryName - kSuffixLength) + ".~";
}

// A name in the target's folder that no file has yet: the prefix and 8
// lower-case hex digits. Its creation is what reserves it (CREATE_NEW).
std::string TemporaryName(const std::string& target, const void* salt, int attempt) {
  std::uint64_t mix = reinterpret_cast<std::uintptr_t>(salt) ^ (std::uint64_t{static_cast<unsigned>(attempt)} << 40);
#ifndef _WIN32
  mix ^= static_cast<std::uint64_t>(::getpid()) << 20;
#endif
  mix *= 0x9E3779B97F4A7C15ull;
  std::string name = target.substr(0, NameStart(target)) + TemporaryNamePrefix(target);
  for (std::size_t i = 0; i < kTemporaryDigits; ++i) name += kHexDigits[(mix >> (60 - 4 * i)) & 0xF];
  return name;
}

bool IsTemporaryName(const char* entry, const std::string& prefix) {
  const std::size_t length = std::strlen(entry);
  if (length != prefix.size() + kTemporaryDigits || prefix.compare(0, prefix.size(), entry, prefix.size()) != 0) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < length; ++i) {
    if (std::strchr(kHexDigits, entry[i]) == nullptr) return false;
  }
  return true;
}

// Removes the temporary files that earlier saves of target left behind
// when they were stopped before their rename (by a kill, or by SIGXFSZ),
// so that at most one is ever left. The caller holds target open without
// sharing, and every save creates and locks its temporary file only while
// it holds target so; DeleteFileA refuses a file that a handle holds
// without sharing, so the file of a save still writing stays. (One that
// has just closed its file to rename it may lose it and fail; the target
// keeps its bytes.)
void RemoveLeftTemporaryFiles(const std::string& target) {
  const std::string folder = target.substr(0, NameStart(target));
  const std::string prefix = TemporaryNamePrefix(target);
  platform::WIN32_FIND_DATAA entry;
  // Room for every candidate's path is taken before the listing opens:
  // running out of memory inside the loop would leave the listing open.
  std::string candidate;
  candidate.reserve(folder.size() + sizeof entry.cFileName);
  HANDLE search = platform::FindFirstFileA((folder + "*").c_str(), &entry);
  if (search == platform::INVALID_HANDLE_VALUE) return;
  do {
    if (IsTemporaryName(entry.cFileName, prefix)) {
      candidate.assign(folder).append(entry.cFileName);
      platform::DeleteFileA(candidate.c_str());
    }
  } while (platform::FindNextFileA(search, &entry));
  platform::FindClose(search);
}

// The file a save replaces: for a symbolic link, the file it points to,
// so that the link itself stays in place.
std::string SaveTarget(const char* path) {
#ifndef _WIN32
  struct stat info;
  if (::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path, nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
#endif
  return path;
}

// Writes bytes to a new file beside target, flushes it to disk and renames
// it over target. On any failure the target keeps its old bytes and the
// new file is removed. A target that another holder has open fails. The
// new file takes the target's owner, group and permission bits as far as
// the process may set them (CreateFileA with a template).
bool ReplaceFileContents(const std::string& target, const char* bytes, std::uint32_t length, const void* salt) {
  platform::SetFileAttributesA(target.c_str(), platform::FILE_ATTRIBUTE_NORMAL);
  HANDLE current = platform::CreateFileA(target.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                                         nullptr, platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (current == platform::INVALID_HANDLE_VALUE && platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND) {
    return false;  // held by another, not writable, or no such folder
  }
  std::string temporary;
  HANDLE out = platform::INVALID_HANDLE_VALUE;
  try {
    if (current != platform::INVALID_HANDLE_VALUE) RemoveLeftTemporaryFiles(target);
    for (int attempt = 0; attempt < 16 && out == platform::INVALID_HANDLE_VALUE; ++attempt) {
      temporary = TemporaryName(target, salt, attempt);
      out = platform::CreateFileA(temporary.c_str(), platform::GENERIC_WRITE, 0, nullptr, platform::CREATE_NEW,
                                  platform::FILE_ATTRIBUTE_NORMAL,
                                  current == platform::INVALID_HANDLE_VALUE ? nullptr : current);
      if (out == platform::INVALID_HANDLE_VALUE && platform::GetLastError() != platform::ERROR_FILE_EXISTS) break;
    }
  } catch (const std::bad_alloc&) {
    // Without memory for a name no temporary file is made and the save
    // fails; the target is closed all the same, or its lock would outlive
    // the save and refuse every later open of the file.
  }
  if (current != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(current);
  if (out == platform::INVALID_HANDLE_VALUE) return false;

  DWORD written = 0;
  platform::AllocateFileSpace(out, length);  // a hint: the write goes on without it
  bool ok = length == 0 || (platform::WriteFile(out, bytes, length, &written, nullptr) && written == length);
  ok = platform::FlushFileBuffers(out) && ok;
  ok = platform::CloseHandle(out) && ok;
  ok = ok && platform::MoveFileExA(temporary.c_str(), target.c_str(),
                                   platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_WRITE_THROUGH);
  if (!ok) platform::DeleteFileA(temporary.c_str());
  return ok;
}

// The bytes of a file as stored: a malloc'ed buffer of `capacity` bytes,
// `length` of them read and a NUL behind them.
struct StoredBytes {
  char* buffer = nullptr;  // null when the file cannot be opened or read whole
  std::uint32_t length = 0;
  std::uint32_t capacity = 0;
};

StoredBytes ReadWholeFile(const char* path) {
  const std::uint32_t size = QueryFileSize(path);
  if (size == kNoSize) return {};
  const TextAllocation allocation = AllocateLoadedText(size);
  char* buffer = allocation.buffer;
  if (buffer == nullptr) return {};
  platform::SetFileAttributesA(path, platform::FILE_ATTRIBUTE_NORMAL);
  HANDLE file = platform::CreateFileA(path, platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING,
                                      platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == platform::INVALID_HANDLE_VALUE) {
    std::free(buffer);
    return {};
  }
  DWORD delivered = 0;
  // A failed read loads nothing: part of the text, saved later, would
  // replace the whole file. A short read (the file shrank) keeps the bytes
  // it delivered.
  const bool read = size == 0 || platform::ReadFile(file, buffer, size, &delivered, nullptr);
  platform::CloseHandle(file);
  if (!read) {
    std::free(buffer);
    return {};
  }
  buffer[delivered] = '\0';
  return StoredBytes{buffer, delivered, allocation.capacity};
}

}  // namespace

std::int32_t Handler::Open(const char* path) {
  // Until this Open succeeds, Save writes nothing: edits made after a
  // failed Open would otherwise replace a file that was never read.
  openFailed_ = 1;
  if (path == nullptr || std::strlen(path) >= kMaxPath) {
    // A path that does not fit is refused whole: nothing may later be
    // saved to a cut-off name.
    fields_.fileName[0] = '\0';
    openPath_[0] = '\0';
    ReleaseText();
    return 1;
  }
  std::strcpy(fields_.fileName, path);
  std::strcpy(openPath_, path);
  text::FoldLowerInPlace(fields_.fileName);

  platform::SetFileAttributesA(IoPath(), platform::FILE_ATTRIBUTE_NORMAL);
  // Creates an empty file when none exists; its failure is not an error.
  HANDLE file = platform::CreateFileA(IoPath(), platform::GENERIC_WRITE, 0, nullptr, platform::OPEN_ALWAYS,
                                      platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(file);

  const StoredBytes stored = ReadWholeFile(IoPath());
  const std::uint8_t earlierEncrypted = fields_.encrypted;
  fields_.encrypted = 0;
  // Deciphered before the handler adopts them, so that the header table is
  // built once, on the plain text.
  if (stored.buffer == nullptr || !DecodeStoredBytes(stored.buffer, stored.length)) {
    std::free(stored.buffer);
    fields_.encrypted = earlierEncrypted;
    ReleaseText();
    return 1;
  }
  AdoptText(stored.buffer, stored.length, stored.capacity);
  try {
    RebuildIndex();
  } catch (const std::bad_alloc&) {
    fields_.encrypted = earlierEncrypted;
    ClearIndex();
    ReleaseText();
    return 1;
  }
  openFailed_ = 0;
  return 0;
}

std::int32_t Handler::OpenMemory(const void* data, std::uint32_t length, const char* passphrase) {
  // Without memory for the copy the handler keeps what it held, and the
  // negative count tells the caller nothing was loaded.
  if ((data == nullptr && length != 0) || length == 0xFFFFFFFFu) return -1;
  const TextAllocation allocation = AllocateLoadedText(length);
  char* buffer = allocation.buffer;
  if (buffer == nullptr) return -1;
  if (length != 0) std::memcpy(buffer, data, length);  // data may lie inside the current text
  buffer[length] = '\0';
  if (passphrase != nullptr) {
    crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase),
                                    static_cast<std::uint32_t>(std::strlen(passphrase)),
                                    reinterpret_cast<unsigned char*>(buffer), length);
  }
  AdoptText(buffer, length, allocation.capacity);
  try {
    return RebuildIndex();
  } catch (const std::bad_alloc&) {
    ClearIndex();
    ReleaseText();
    return -1;
  }
}

bool Handler::Save() {
  PlacePendingLines();
  if (fields_.dirty == 0) return true;
  // No file to write to, or nothing held.
  if (openFailed_ != 0 || fields_.text == nullptr || IoPath()[0] == '\0') return false;
  // Named before the enciphered copy is made, which a failure to name it
  // would otherwise leak.
  const std::string target = SaveTarget(IoPath());
  char* enciphered = nullptr;
  if (fields_.encrypted != 0) {
    enciphered = EncodeForSave();
    if (enciphered == nullptr) return false;
  }
  const bool written =
      ReplaceFileContents(target, enciphered != nullptr ? enciphered : fields_.text, fields_.textLength, this);
  std::free(enciphered);
  if (!written) return false;
  fields_.dirty = 0;
  try {
    if (!IndexDescribesText()) RefreshIndex();
  } catch (const std::bad_alloc&) {
    ClearIndex();  // the file is written; lookups fail until a Reload succeeds
  }
  return true;
}

}  // namespace profile
