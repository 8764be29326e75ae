/*
 * Picks one of five size classes by length and holds the whole source in locals before the first
 * store, so overlapping ranges copy correctly in either direction.
 */
#include "platform/copy_bytes_windows.h"

#include <emmintrin.h>

#include <cstdint>

namespace platform {
namespace {

__m128i Load16(const unsigned char* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); }
void Store16(unsigned char* to, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes); }
__m128i Load8(const unsigned char* from) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)); }
void Store8(unsigned char* to, __m128i bytes) { _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes); }
std::uint32_t Load4(const unsigned char* from) {
  std::uint32_t bytes;
  // A fixed four-byte builtin copy has no alignment or aliasing demands on the pointer, unlike a
  // cast to a uint32_t pointer.
  __builtin_memcpy(&bytes, from, sizeof bytes);
  return bytes;
}
void Store4(unsigned char* to, std::uint32_t bytes) { __builtin_memcpy(to, &bytes, sizeof bytes); }

}  // namespace

// Each size class loads a head and a tail that overlap in the middle,
// then stores both, so that no length needs a loop or a byte step.
void CopyShortBytes(void* to, const void* from, std::size_t length) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  // Length 40 stores at offsets 0, 16, 8 and 24, covering bytes 0 to 39. Length 64 makes the four
  // blocks just meet; at 65 the third would start at 33 and leave byte 32 uncopied, hence the
  // limit kShortCopy.
  if (length >= 32) {
    const __m128i a = Load16(in);
    const __m128i b = Load16(in + 16);
    const __m128i c = Load16(in + length - 32);
    const __m128i d = Load16(in + length - 16);
    Store16(out, a);
    Store16(out + 16, b);
    Store16(out + length - 32, c);
    Store16(out + length - 16, d);
  } else if (length >= 16) {
    const __m128i a = Load16(in);
    const __m128i b = Load16(in + length - 16);
    Store16(out, a);
    Store16(out + length - 16, b);
  } else if (length >= 8) {
    const __m128i a = Load8(in);
    const __m128i b = Load8(in + length - 8);
    Store8(out, a);
    Store8(out + length - 8, b);
  } else if (length >= 4) {
    const std::uint32_t a = Load4(in);
    const std::uint32_t b = Load4(in + length - 4);
    Store4(out, a);
    Store4(out + length - 4, b);
  } else if (length != 0) {
    // Length 1 uses index 0 three times, length 2 uses 0, 1, 1 and length 3 uses 0, 1, 2. Length
    // zero touches neither pointer.
    const unsigned char first = in[0];
    const unsigned char middle = in[length / 2];
    const unsigned char last = in[length - 1];
    out[0] = first;
    out[length / 2] = middle;
    out[length - 1] = last;
  }
}

}  // namespace platform
