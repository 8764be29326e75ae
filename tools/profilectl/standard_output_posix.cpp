// The outputs on POSIX systems: write(2) on descriptor 1 (SIGPIPE
// ignored) or on the opened output file.
#include "standard_output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace profilectl {
namespace {

int OpenForOutput(const std::string& path, bool ownerOnly) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, ownerOnly ? 0600 : 0666);
  if (fd < 0) throw ToolError(kExitUsageOrIo, path + ": cannot be written: " + std::strerror(errno));
  return fd;
}

}  // namespace

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) { setp(bytes_, bytes_ + sizeof bytes_); }

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() { return Drain() ? 0 : -1; }

bool DescriptorBuffer::Drain() {
  if (error_ != 0) return false;
  for (const char* at = pbase(); at < pptr();) {
    const ssize_t written = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
      return false;
    }
    at += written;
  }
  setp(bytes_, bytes_ + sizeof bytes_);
  return true;
}

StandardOutput::StandardOutput() : buffer_(STDOUT_FILENO), stream_(&buffer_) { ::signal(SIGPIPE, SIG_IGN); }

std::string StandardOutput::Finish() {
  stream_.flush();
  const int error = buffer_.error();
  if (error == 0 || error == EPIPE) return {};
  return std::string("cannot write the output: ") + std::strerror(error);
}

OutputFile::OutputFile(const std::string& path, bool ownerOnly)
    : path_(path), fd_(OpenForOutput(path, ownerOnly)), buffer_(fd_), stream_(&buffer_) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Finish() {
  stream_.flush();
  int error = buffer_.error();
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) throw ToolError(kExitUsageOrIo, path_ + ": cannot be written: " + std::strerror(error));
}

}  // namespace profilectl
