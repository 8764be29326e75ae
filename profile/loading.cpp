// Loading a profile from a file or from memory, and saving it back.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "crypto/passphrase_cipher.h"
#include "platform/fault_injection.h"
#include "platform/win32.h"
#include "profile/profile_handler.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace profile {
namespace {

using platform::DWORD;
using platform::HANDLE;

constexpr std::uint32_t kNoSize = 0xFFFFFFFFu;

void LowerAscii(char* s) {
  for (; *s != '\0'; ++s) {
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + ('a' - 'A'));
  }
}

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

// A name in the target's folder that no file has yet; its creation is
// what reserves it (CREATE_NEW). The target's own name is cut where the
// suffix would take it beyond the 255 bytes a folder entry may hold, so
// that a file with a long name can still be saved.
std::string TemporaryName(const std::string& target, const void* salt, int attempt) {
  constexpr std::size_t kMaxEntryName = 255;
  constexpr std::size_t kSuffixLength = 10;  // ".~" and 8 digits
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t mix = reinterpret_cast<std::uintptr_t>(salt) ^ (std::uint64_t{static_cast<unsigned>(attempt)} << 40);
#ifndef _WIN32
  mix ^= static_cast<std::uint64_t>(::getpid()) << 20;
#endif
  mix *= 0x9E3779B97F4A7C15ull;
  const std::size_t nameStart = target.find_last_of("/\\") + 1;  // 0 when there is no folder part
  std::string name = target.substr(0, nameStart) + target.substr(nameStart, kMaxEntryName - kSuffixLength) + ".~";
  for (int i = 0; i < 8; ++i) name += kDigits[(mix >> (60 - 4 * i)) & 0xF];
  return name;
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
// new file is removed. A target that another holder has open fails.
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
  bool ok = length == 0 || (platform::WriteFile(out, bytes, length, &written, nullptr) && written == length);
  ok = platform::FlushFileBuffers(out) && ok;
  ok = platform::CloseHandle(out) && ok;
  ok = ok && platform::MoveFileExA(temporary.c_str(), target.c_str(),
                                   platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_WRITE_THROUGH);
  if (!ok) platform::DeleteFileA(temporary.c_str());
  return ok;
}

}  // namespace

std::int32_t ProfileHandler::Open(const char* path) {
  if (path == nullptr || std::strlen(path) >= kMaxPath) {
    // A path that does not fit is refused whole: nothing may later be
    // saved to a cut-off name.
    fileName[0] = '\0';
    openPath[0] = '\0';
    ReleaseText();
    return 1;
  }
  std::strcpy(fileName, path);
  std::strcpy(openPath, path);
  LowerAscii(fileName);

  platform::SetFileAttributesA(IoPath(), platform::FILE_ATTRIBUTE_NORMAL);
  // Creates an empty file when none exists; its failure is not an error.
  HANDLE file = platform::CreateFileA(IoPath(), platform::GENERIC_WRITE, 0, nullptr, platform::OPEN_ALWAYS,
                                      platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(file);

  if (!ReadWholeFile()) return 1;
  encrypted = 0;
  if (!DecodeLoadedText()) {
    ReleaseText();
    return 1;
  }
  try {
    RebuildIndex();
  } catch (const std::bad_alloc&) {
    ClearIndex();
    ReleaseText();
    return 1;
  }
  return 0;
}

bool ProfileHandler::ReadWholeFile() {
  const std::uint32_t size = QueryFileSize(IoPath());
  char* buffer = size == kNoSize ? nullptr : static_cast<char*>(platform::Allocate(std::size_t{size} + 1));
  if (buffer == nullptr) {
    ReleaseText();
    return false;
  }
  platform::SetFileAttributesA(IoPath(), platform::FILE_ATTRIBUTE_NORMAL);
  HANDLE file = platform::CreateFileA(IoPath(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING,
                                      platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == platform::INVALID_HANDLE_VALUE) {
    std::free(buffer);
    ReleaseText();
    return false;
  }
  DWORD delivered = 0;
  // A failed read loads nothing: part of the text, saved later, would
  // replace the whole file. A short read (the file shrank) keeps the bytes
  // it delivered.
  const bool read = size == 0 || platform::ReadFile(file, buffer, size, &delivered, nullptr);
  platform::CloseHandle(file);
  if (!read) {
    std::free(buffer);
    ReleaseText();
    return false;
  }
  buffer[delivered] = '\0';
  AdoptText(buffer, delivered, size + 1);
  return true;
}

std::int32_t ProfileHandler::OpenMemory(const void* data, std::uint32_t length, const char* passphrase) {
  // Without memory for the copy the handler keeps what it held, and the
  // negative count tells the caller nothing was loaded.
  if ((data == nullptr && length != 0) || length == 0xFFFFFFFFu) return -1;
  char* buffer = static_cast<char*>(platform::Allocate(std::size_t{length} + 1));
  if (buffer == nullptr) return -1;
  if (length != 0) std::memcpy(buffer, data, length);  // data may lie inside the current text
  buffer[length] = '\0';
  if (passphrase != nullptr) {
    crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase),
                                    static_cast<std::uint32_t>(std::strlen(passphrase)),
                                    reinterpret_cast<unsigned char*>(buffer), length);
  }
  AdoptText(buffer, length, length + 1);
  try {
    return RebuildIndex();
  } catch (const std::bad_alloc&) {
    ClearIndex();
    ReleaseText();
    return -1;
  }
}

bool ProfileHandler::Save() {
  PlacePendingLines();
  if (dirty == 0) return true;
  if (text == nullptr || IoPath()[0] == '\0') return false;  // nothing held, or no file to write to
  // Named before the enciphered copy is made, which a failure to name it
  // would otherwise leak.
  const std::string target = SaveTarget(IoPath());
  char* enciphered = nullptr;
  if (encrypted != 0) {
    enciphered = EncodeForSave();
    if (enciphered == nullptr) return false;
  }
  const bool written = ReplaceFileContents(target, enciphered != nullptr ? enciphered : text, textLength, this);
  std::free(enciphered);
  if (!written) return false;
  dirty = 0;
  try {
    if (!IndexDescribesText()) RebuildIndex();
  } catch (const std::bad_alloc&) {
    ClearIndex();  // the file is written; lookups fail until a Reload succeeds
  }
  return true;
}

}  // namespace profile
