// The outputs on Windows: WriteFile on the handle behind C runtime
// descriptor 1 or the opened output file, so that no text-mode translation
// changes a byte. A pipe whose reader has gone fails a write with
// ERROR_BROKEN_PIPE or ERROR_NO_DATA. The C runtime's standard output and
// error are put in binary mode too: messages end in "\n" as elsewhere.
#include "standard_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "tool_error.h"
#include "windows_error.h"

namespace profilectl {
namespace {

// Wine reports a pipe without reader as not connected.
bool ReaderHasGone(int error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// A security descriptor whose access list lets the file's creator alone
// in, with nothing inherited from the folder: what rw------- is on POSIX.
class OwnerOnlySecurity {
 public:
  static constexpr DWORD kOwnerAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;

  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool haveUser = size != 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    ::CloseHandle(token);
    if (!haveUser) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    ready_ = ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
             ::AddAccessAllowedAce(acl, ACL_REVISION, kOwnerAccess, sid) &&
             ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  bool ready() const { return ready_; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<char> user_;  // TOKEN_USER and its SID
  std::vector<char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

int OpenForOutput(const std::string& path, bool ownerOnly) {
  std::optional<OwnerOnlySecurity> security;
  if (ownerOnly) security.emplace();
  // Deciphered secrets are never written where others may read them: no
  // file at all rather than one with the folder's access list.
  if (security && !security->ready()) {
    throw ToolError(kExitUsageOrIo, path + ": cannot be written: no access list for its owner alone could be made");
  }
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    security ? security->attributes() : nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw ToolError(kExitUsageOrIo, path + ": cannot be written: " + WindowsErrorText(::GetLastError()));
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    throw ToolError(kExitUsageOrIo, path + ": cannot be written: no descriptor left");
  }
  return fd;
}

}  // namespace

std::size_t DescriptorBuffer::WriteSome(int fd, const char* data, std::size_t size, int& error) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD written = 0;
  if (handle != INVALID_HANDLE_VALUE && ::WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) &&
      written != 0) {
    return written;
  }
  const DWORD code = handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : ::GetLastError();
  error = code != 0 ? static_cast<int>(code) : ERROR_WRITE_FAULT;
  return 0;
}

StandardOutput::StandardOutput() : buffer_(1), stream_(&buffer_) {
  // What goes through the C runtime (messages, --help) ends lines in "\n"
  // too.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

std::string StandardOutput::Finish() {
  stream_.flush();
  const int error = buffer_.error();
  if (error == 0 || ReaderHasGone(error)) return {};
  return "cannot write the output: " + WindowsErrorText(static_cast<DWORD>(error));
}

OutputFile::OutputFile(const std::string& path, bool ownerOnly)
    : path_(path), fd_(OpenForOutput(path, ownerOnly)), buffer_(fd_), stream_(&buffer_) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::_close(fd_);
}

void OutputFile::Finish() {
  stream_.flush();
  const int error = buffer_.error();
  ::_close(fd_);  // closes the handle too
  fd_ = -1;
  if (error != 0) {
    throw ToolError(kExitUsageOrIo, path_ + ": cannot be written: " + WindowsErrorText(static_cast<DWORD>(error)));
  }
}

}  // namespace profilectl
