// The buffering of the outputs, the same on every system.
#include "standard_output.h"

namespace profilectl {

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd) { setp(bytes_, bytes_ + sizeof bytes_); }

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  // Emptying the buffer first makes room for c below; with eof as c, this is a plain flush.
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
  // A short write only advances at: if 60 of 100 bytes go out, the next pass offers the remaining
  // 40.
  for (const char* at = pbase(); at < pptr();) {
    const std::size_t written = WriteSome(fd_, at, static_cast<std::size_t>(pptr() - at), error_);
    if (written == 0) return false;
    at += written;
  }
  setp(bytes_, bytes_ + sizeof bytes_);
  return true;
}

}  // namespace profilectl
