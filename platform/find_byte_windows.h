// memchr for the Windows module, sixteen bytes at a time with SSE2.
//
// The module's scanners search whole texts with memchr (a header's '[' in
// a text of long values, a ';' in each value), and the memchr of the C
// runtime the DLL imports compares one byte at a time under Wine. The
// module's own calls of memchr are linked to this function instead
// (platform/c_runtime_wraps_windows.cpp).
#ifndef PROFILE_HANDLER_PLATFORM_FIND_BYTE_WINDOWS_H_
#define PROFILE_HANDLER_PLATFORM_FIND_BYTE_WINDOWS_H_

#include <cstddef>

namespace platform {

// The first of the `length` bytes at `data` equal to (unsigned char)value,
// or null. Reads no byte outside them.
const void* FindByte(const void* data, int value, std::size_t length);

}  // namespace platform

#endif  // PROFILE_HANDLER_PLATFORM_FIND_BYTE_WINDOWS_H_
