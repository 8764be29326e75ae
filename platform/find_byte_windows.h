// memchr and strnlen for the Windows module, sixteen bytes at a time with
// SSE2.
//
// The module's scanners search whole texts with memchr (a header's '[' in
// a text of long values, a ';' in each value), and the memchr of the C
// runtime the DLL imports compares one byte at a time under Wine; so does
// the strnlen that mingw-w64 links in, which every lookup calls on its
// section and key names. The module's own calls of both are linked to
// these functions instead (platform/c_runtime_wraps_windows.cpp).
#ifndef PROFILE_HANDLER_PLATFORM_FIND_BYTE_WINDOWS_H_
#define PROFILE_HANDLER_PLATFORM_FIND_BYTE_WINDOWS_H_

#include <cstddef>

namespace platform {

// The first of the `length` bytes at `data` equal to (unsigned char)value,
// or null. Reads no byte outside them.
const void* FindByte(const void* data, int value, std::size_t length);

// The number of bytes before the first NUL at `text`, or `limit` when
// none of the first `limit` bytes is NUL. Reads whole aligned blocks of
// sixteen bytes, which may reach past the NUL or the limit but never onto
// a page that holds none of the bytes asked for; reads nothing when
// `limit` is 0.
std::size_t StringLength(const char* text, std::size_t limit);

}  // namespace platform

#endif  // PROFILE_HANDLER_PLATFORM_FIND_BYTE_WINDOWS_H_
