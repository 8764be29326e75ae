// The one ASCII case folding and line-end rule of the module.
//
// Section names and keys match with the letters A-Z and a-z folded onto
// each other; every other byte, those of 0x80 and above included, only
// matches itself, so the result never depends on a locale or code page.
#ifndef PROFILE_HANDLER_TEXT_ASCII_H_
#define PROFILE_HANDLER_TEXT_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace text {

// The processor's own word: a 32-bit processor takes two registers, and
// two or more instructions, for every 64-bit value.
using RegisterWord = std::conditional_t<sizeof(void*) >= 8, std::uint64_t, std::uint32_t>;

// a-z onto A-Z; every other byte unchanged.
inline char FoldUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
// A-Z onto a-z; every other byte unchanged.
inline char FoldLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// FoldLower of every byte of a word at once (eight bytes of a uint64_t,
// four of a uint32_t): a byte from 'A' to 'Z' gains 0x20. Each byte's low
// seven bits plus a bias stay below 0x100, so no sum carries into the
// next byte.
template <typename Word>
inline Word FoldLowerWord(Word word) {
  static_assert(std::is_unsigned_v<Word>);
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  const Word low = word & static_cast<Word>(0x7F * kOnes);
  const Word fromA = low + static_cast<Word>((0x80 - 'A') * kOnes);      // high bit: low >= 'A'
  const Word pastZ = low + static_cast<Word>((0x80 - 'Z' - 1) * kOnes);  // high bit: low > 'Z'
  const Word upper = fromA & ~pastZ & ~word & static_cast<Word>(0x80 * kOnes);
  return word | static_cast<Word>(upper >> 2);
}

// Lower-cases a NUL-terminated string in place.
inline void FoldLowerInPlace(char* s) {
  for (; *s != '\0'; ++s) *s = FoldLower(*s);
}

// True when `length` bytes of a and b are equal with letters folded.
inline bool FoldedEqual(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
  }
  return true;
}

// CR and LF break lines; a NUL inside the text ends a line too.
inline bool IsLineBreakByte(char c) { return c == '\r' || c == '\n'; }
inline bool IsLineEndByte(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_ASCII_H_
