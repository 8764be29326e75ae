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

std::size_t DescriptorBuffer::WriteSome(int fd, const char* data, std::size_t size, int& error) {
  while (true) {
    const ssize_t written = ::write(fd, data, size);
    if (written > 0) return static_cast<std::size_t>(written);
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, so EIO fills in: without a non-zero code, Finish would
    // take the failure for success.
    error = written < 0 ? errno : EIO;
    return 0;
  }
}

StandardOutput::StandardOutput() : buffer_(STDOUT_FILENO), stream_(&buffer_) { ::signal(SIGPIPE, SIG_IGN); }

std::string StandardOutput::Finish() {
  stream_.flush();
  const int error = buffer_.error();
  if (error == 0 || error == EPIPE) return {};
  return std::string("cannot write the output: ") + std::strerror(error);
}

// fd_ is declared ahead of buffer_ and so is initialised first; buffer_ needs the open descriptor.
OutputFile::OutputFile(const std::string& path, bool ownerOnly)
    : path_(path), fd_(OpenForOutput(path, ownerOnly)), buffer_(fd_), stream_(&buffer_) {}

OutputFile::~OutputFile() {
  // Nothing is flushed here: bytes still buffered are lost unless Finish ran.
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::Finish() {
  stream_.flush();
  int error = buffer_.error();
  // The descriptor is closed even after a failed write, and the earlier error is the one reported.
  if (::close(fd_) != 0 && error == 0) error = errno;
  // Cleared before the throw, so that the destructor does not close a number that may by then
  // belong to another file.
  fd_ = -1;
  if (error != 0) throw ToolError(kExitUsageOrIo, path_ + ": cannot be written: " + std::strerror(error));
}

}  // namespace profilectl
