// The literal text scanners: how a profile text is read, as free functions
// over a TextView. They only read the text (CleanValue changes the string
// it is given) and never allocate.
//
// Offsets are into the view; every loop stops at view.length or at the
// NUL that follows the text, so no scanner reads outside the text.
//
// The section walk: it starts at a line start and visits positions while
// they lie before the end of the text. A visited '[' is tested as a header
// opening and the walk goes on directly behind it; any other visited
// position moves the walk to the next line (NextLine). Hence the '[' runs
// at line starts (the text start, or behind CR, LF or NUL) are visited,
// every '[' of a run included, and nothing else is.
#ifndef PROFILE_HANDLER_TEXT_SCANNING_H_
#define PROFILE_HANDLER_TEXT_SCANNING_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii.h"
#include "text/text_view.h"
#include <profile_handler.h>

namespace text {

// Keys are read in pieces of at most this many characters of a line.
constexpr std::uint32_t kKeyLineLimit = PROFILE_MAX_KEY_LINE_LENGTH;
constexpr std::int64_t kNotFound = -1;

// Cleans `length` bytes at `data` in place and returns the new length; the
// cleaned string starts at data. With stripComment, "\;" becomes ';' and
// the first other ';' cuts the string; then spaces (only 32) are trimmed
// at both ends; then, with stripQuotes, one enclosing pair of double
// quotes is removed (a lone '"' becomes empty).
std::size_t CleanRange(char* data, std::size_t length, bool stripComment, bool stripQuotes);
// The trimming and quote removal of CleanRange alone, on bytes that stay
// where they are: the cleaned string is [begin, begin + length) of them.
struct Range {
  std::size_t begin;
  std::size_t length;
};
// Inline: the index build trims every key and value it reads.
inline Range TrimRange(const char* data, std::size_t length, bool stripQuotes) {
  std::size_t begin = 0;
  while (begin < length && data[begin] == ' ') ++begin;
  while (length > begin && data[length - 1] == ' ') --length;
  if (stripQuotes && length > begin && data[begin] == '"' && data[length - 1] == '"') {
    ++begin;
    if (length > begin) --length;
  }
  return Range{begin, length - begin};
}
// The same on a NUL-terminated string.
void CleanValue(char* buffer, bool stripComment, bool stripQuotes);

// First CR, LF or NUL at or after `from` and before `limit`, else limit.
std::uint32_t FindLineEnd(TextView text, std::uint32_t from, std::uint32_t limit);
// Where the walk goes from a visited position that holds no '[': behind
// the next line end and one CR, one LF and one NUL standing there.
std::uint32_t NextLine(TextView text, std::uint32_t position);
// For a '[' at `open`: the offset of the first ']' behind it when that
// comes before any CR, LF or NUL (the header counts), else kNotFound.
std::int64_t HeaderClose(TextView text, std::uint32_t open);
// Behind the ']' at `close`, past every LF, CR, space and tab.
std::uint32_t BodyStart(TextView text, std::uint32_t close);

// Calls visit(open) for each counted header whose '[' lies in
// [from, to), in text order, until visit returns false. `from` must be a
// line start and `to` a line end or the text's length. The headers of one
// '[' run share their ']', which is looked for once, so this is linear in
// the bytes scanned.
template <typename Visit>
void ForEachHeader(TextView text, std::uint32_t from, std::uint32_t to, Visit&& visit) {
  std::uint32_t position = from;
  while (position < to) {
    if (text.data[position] != '[') {
      position = NextLine(text, position);
      continue;
    }
    const std::int64_t close = HeaderClose(text, position);
    while (position < to && text.data[position] == '[') {
      if (close != kNotFound && !visit(position)) return;
      ++position;
    }
  }
}

// The headers ForEachHeader finds over the whole text, found by searching
// for '[' instead of walking line by line: the walk visits a '[' exactly
// when it stands at the text start, behind a CR, LF or NUL, or behind a
// '[' it visited.
template <typename Visit>
void ForEachHeaderInText(TextView text, Visit&& visit) {
  std::uint32_t position = 0;
  while (position < text.length) {
    const void* found = std::memchr(text.data + position, '[', text.length - position);
    if (found == nullptr) return;
    position = static_cast<std::uint32_t>(static_cast<const char*>(found) - text.data);
    if (position != 0 && !IsLineEndByte(text.data[position - 1])) {
      ++position;
      continue;
    }
    const std::int64_t close = HeaderClose(text, position);
    while (position < text.length && text.data[position] == '[') {
      if (close != kNotFound && !visit(position)) return;
      ++position;
    }
  }
}

// Calls visit(begin, end, equals) for every line of the text, in order:
// the runs of bytes before, between and behind the CR, LF and NUL bytes,
// empty ones included (CR LF has one between), but none behind a last
// line end. `equals` is the line's first '=', or `end` when the line has
// none or when no '=' of the thirty-two-byte steps the line ends in has a
// space beside it in its step (the lines of most texts, which are then
// passed at the cost of their ends alone). A text of n line ends has n or
// n + 1 lines. The masks of a step are 32 bits, which the 32-bit build
// holds in one register.
template <typename Visit>
void ForEachLine(TextView text, Visit&& visit) {
  const char* const data = text.data;
  constexpr std::uint32_t kNoEquals = 0xFFFFFFFFu;
  std::uint32_t begin = 0;
  std::uint32_t equals = kNoEquals;  // the first '=' of the line from `begin` in the bytes passed, if any
  std::uint32_t position = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i equalsSign = _mm_set1_epi8('=');
  const __m128i space = _mm_set1_epi8(' ');
  struct Masks {
    std::uint32_t ends = 0;
    std::uint32_t signs = 0;
    std::uint32_t spaces = 0;
  };
  const auto add = [&](Masks& masks, std::uint32_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i lineEnds =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)), _mm_cmpeq_epi8(block, nul));
    const unsigned shift = at - position;
    masks.ends |= static_cast<std::uint32_t>(_mm_movemask_epi8(lineEnds)) << shift;
    masks.signs |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, equalsSign))) << shift;
    masks.spaces |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space))) << shift;
  };
  const auto firstOf = [&](std::uint32_t bits) { return position + static_cast<std::uint32_t>(std::countr_zero(bits)); };
  for (; text.length - position >= 32; position += 32) {
    Masks masks;
    add(masks, position);
    add(masks, position + 16);
    std::uint32_t ends = masks.ends;
    std::uint32_t signs = masks.signs;
    if ((signs & (masks.spaces << 1 | masks.spaces >> 1)) == 0) {
      // No '=' here has a space beside it: only the line the step began
      // in may have its first '=' before the step.
      for (; ends != 0; ends &= ends - 1) {
        const std::uint32_t end = firstOf(ends);
        visit(begin, end, std::min(equals, end));
        begin = end + 1;
        equals = kNoEquals;
      }
      // The signs behind the step's last end belong to the line it leaves open.
      if (masks.ends != 0) signs &= 0u - (std::bit_floor(masks.ends) << 1);
    } else {
      for (; ends != 0; ends &= ends - 1) {
        const std::uint32_t endBit = ends & (0u - ends);
        const std::uint32_t end = firstOf(ends);
        // The lowest '=' left, if below the end, is the line's first in this step.
        visit(begin, end, std::min(equals, firstOf(signs | endBit)));
        begin = end + 1;
        equals = kNoEquals;
        signs &= 0u - (endBit << 1);  // the signs behind the end; none when it is the step's last byte
      }
    }
    if (signs != 0) equals = std::min(equals, firstOf(signs));
  }
#endif
  for (; position < text.length; ++position) {
    if (data[position] == '=') equals = std::min(equals, position);
    if (!IsLineEndByte(data[position])) continue;
    visit(begin, position, std::min(equals, position));
    begin = position + 1;
    equals = kNoEquals;
  }
  if (begin < text.length) visit(begin, text.length, std::min(equals, text.length));
}

// Calls visit(at) for every '=' or '[' at or after `from`, in text order,
// until visit returns false: the places where FindKeyValueIn's search for
// a key that does not begin with '[' can match or stop. A register's width
// of bytes (64 or 32) is tested at a time.
template <typename Visit>
void ForEachEqualsOrBracket(TextView text, std::uint32_t from, Visit&& visit) {
  const char* const data = text.data;
  std::uint32_t position = from;
#if defined(__SSE2__)
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i bracket = _mm_set1_epi8('[');
  const auto places = [&](std::uint32_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, equals), _mm_cmpeq_epi8(block, bracket))));
  };
  // One bit per place in text order, in a mask as wide as a register: the
  // 32-bit build does each operation on a 64-bit mask twice, and took
  // twice as long over 64-byte steps as over 32-byte ones.
  using Mask = RegisterWord;
  constexpr std::uint32_t kStep = sizeof(Mask) * 8;
  for (; text.length - position >= kStep; position += kStep) {
    Mask found = 0;
    for (std::uint32_t block = 0; block < kStep; block += 16) found |= static_cast<Mask>(places(position + block)) << block;
    for (; found != 0; found &= found - 1) {
      if (!visit(position + static_cast<std::uint32_t>(std::countr_zero(found)))) return;
    }
  }
  for (; text.length - position >= 16; position += 16) {
    for (std::uint32_t found = places(position); found != 0; found &= found - 1) {
      if (!visit(position + static_cast<std::uint32_t>(std::countr_zero(found)))) return;
    }
  }
#endif
  for (; position < text.length; ++position) {
    if ((data[position] == '=' || data[position] == '[') && !visit(position)) return;
  }
}

// Literal section walks over the whole text.
std::int32_t CountHeaders(TextView text);
// Offset of the '[' of counted header `index`, or kNotFound.
std::int64_t HeaderAt(TextView text, std::int32_t index);
// FindSection's walk: the body start of the first header whose folded
// characters behind the '[' equal the folded name and are followed by
// ']', or kNotFound.
std::int64_t FindSectionBody(TextView text, const char* name);
// FindNextSection's walk from `from`, treated as a line start: the offset
// behind the folded prefix in the first visited '[' it follows, or
// kNotFound.
std::int64_t FindNextHeader(TextView text, const char* prefix, std::uint32_t from);

// Length of the name of the counted header whose '[' is at `open`.
std::uint32_t HeaderNameLength(TextView text, std::uint32_t open);

// One counted key line of a body: a piece of at most kKeyLineLimit
// characters of a text line whose key part (before its first '=', or the
// whole piece) is not empty.
struct KeyLine {
  std::uint32_t begin = 0;
  std::uint32_t keyLength = 0;
  bool hasEquals = false;
  bool hasSemicolon = false;      // without one, cutting comments changes nothing
  std::uint32_t valueBegin = 0;   // behind the '='
  std::uint32_t valueLength = 0;  // the raw value, to the piece's end
};

// Reads the key lines of a body in order, as GetKeyAt counts them: one
// line end character is passed behind each piece (so CR LF gives an empty
// line between); the character behind a full piece is dropped; a NUL
// ends the body, and so does a key part that begins with '['.
class KeyLineReader {
 public:
  KeyLineReader(TextView text, std::uint32_t bodyStart) : text_(text), position_(bodyStart) {}
  bool Next(KeyLine& line);

 private:
  TextView text_;
  std::uint32_t position_;
  bool done_ = false;
};

// FindKeyValue's search from `from`: the offset behind the '=' of the
// first match, or kNotFound (also when a line beginning with '[' comes
// first). See profile::Handler::FindKeyValue.
std::int64_t FindKeyValueIn(TextView text, const char* key, std::uint32_t from);
// The same, and `readTo` receives the furthest offset the search read.
std::int64_t FindKeyValueIn(TextView text, const char* key, std::uint32_t from, std::uint32_t& readTo);

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_SCANNING_H_
