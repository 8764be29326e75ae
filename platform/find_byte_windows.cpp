#include "platform/find_byte_windows.h"

#include <emmintrin.h>

#include <cstdint>

namespace platform {
namespace {

// One bit per byte of the sixteen at `data` that equals the needle's.
int MatchMask(const unsigned char* data, __m128i needle) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), needle));
}

}  // namespace

const void* FindByte(const void* data, int value, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const auto byte = static_cast<unsigned char>(value);
  if (length < 16) {
    for (std::size_t i = 0; i < length; ++i) {
      if (bytes[i] == byte) return bytes + i;
    }
    return nullptr;
  }
  const __m128i needle = _mm_set1_epi8(static_cast<char>(byte));
  std::size_t i = 0;
  // Sixty-four bytes a round while they last: one test of the four masks
  // together, the one that matched found after.
  for (; length - i >= 64; i += 64) {
    const int a = MatchMask(bytes + i, needle);
    const int b = MatchMask(bytes + i + 16, needle);
    const int c = MatchMask(bytes + i + 32, needle);
    const int d = MatchMask(bytes + i + 48, needle);
    if ((a | b | c | d) != 0) {
      const unsigned low = static_cast<unsigned>(a) | (static_cast<unsigned>(b) << 16);
      if (low != 0) return bytes + i + __builtin_ctz(low);
      const unsigned high = static_cast<unsigned>(c) | (static_cast<unsigned>(d) << 16);
      return bytes + i + 32 + __builtin_ctz(high);
    }
  }
  for (; length - i >= 16; i += 16) {
    const int mask = MatchMask(bytes + i, needle);
    if (mask != 0) return bytes + i + __builtin_ctz(static_cast<unsigned>(mask));
  }
  if (i == length) return nullptr;
  // The last sixteen bytes, overlapping those already searched.
  const std::size_t last = length - 16;
  const unsigned mask = static_cast<unsigned>(MatchMask(bytes + last, needle)) >> (i - last);
  return mask == 0 ? nullptr : bytes + i + __builtin_ctz(mask);
}

std::size_t StringLength(const char* text, std::size_t limit) {
  if (limit == 0) return 0;
  // The block that holds the first byte, its bytes before `text` shifted
  // out of the mask.
  const auto address = reinterpret_cast<std::uintptr_t>(text);
  const auto offset = static_cast<unsigned>(address & 15);
  const auto* block = reinterpret_cast<const unsigned char*>(address - offset);
  const __m128i zero = _mm_setzero_si128();
  const auto nulMask = [&](const unsigned char* at) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(at)), zero)));
  };
  unsigned mask = nulMask(block) >> offset;
  std::size_t length = mask != 0 ? static_cast<std::size_t>(__builtin_ctz(mask)) : limit;
  // `scanned` bytes of text lie in the blocks read so far; the next block
  // begins with the byte at text + scanned, one of those asked for.
  for (std::size_t scanned = 16 - offset; mask == 0 && scanned < limit; scanned += 16) {
    block += 16;
    mask = nulMask(block);
    if (mask != 0) length = scanned + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return length < limit ? length : limit;
}

}  // namespace platform
