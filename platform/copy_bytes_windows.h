// memcpy and memmove for the Windows module: copies of up to 64 bytes
// done in place with SSE2, longer ones left to the C runtime.
//
// Building the index copies keys and values of a few to a few dozen bytes
// by the million, and the C runtime's memmove under Wine reaches them
// through a dispatch on size and a byte loop for the last bytes, which
// costs more than the copy. The module's own calls of memcpy and memmove
// are linked to this function instead (platform/c_runtime_wraps_windows.cpp).
#ifndef PROFILE_HANDLER_PLATFORM_COPY_BYTES_WINDOWS_H_
#define PROFILE_HANDLER_PLATFORM_COPY_BYTES_WINDOWS_H_

#include <cstddef>

namespace platform {

// The longest copy CopyShortBytes takes.
constexpr std::size_t kShortCopy = 64;

// Copies `length` bytes (at most kShortCopy) from `from` to `to`, which
// may overlap: every byte is read before any is written. Reads and writes
// no byte outside the two ranges.
void CopyShortBytes(void* to, const void* from, std::size_t length);

}  // namespace platform

#endif  // PROFILE_HANDLER_PLATFORM_COPY_BYTES_WINDOWS_H_
