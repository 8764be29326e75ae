// StandardOutput on POSIX systems: write(2) on descriptor 1, SIGPIPE ignored.
#include "standard_output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace profilectl {

StandardOutput::StandardOutput() : stream_(&buffer_) { ::signal(SIGPIPE, SIG_IGN); }

std::string StandardOutput::Finish() {
  stream_.flush();
  const int error = buffer_.error();
  if (error == 0 || error == EPIPE) return {};
  return std::string("cannot write the output: ") + std::strerror(error);
}

StandardOutput::Buffer::Buffer() { setp(bytes_, bytes_ + sizeof bytes_); }

StandardOutput::Buffer::int_type StandardOutput::Buffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int StandardOutput::Buffer::sync() { return Drain() ? 0 : -1; }

bool StandardOutput::Buffer::Drain() {
  if (error_ != 0) return false;
  for (const char* at = pbase(); at < pptr();) {
    const ssize_t written = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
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

}  // namespace profilectl
