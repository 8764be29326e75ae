// The text scanners.
#include "text/scanning.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace text {
namespace {

#if !defined(__SSE2__)
// One bit per byte of `word` equal to CR, LF or NUL; the lowest set bit
// marks the first such byte (later bits may be spurious).
std::uint64_t LineEndMask(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return zeroBytes(word) | zeroBytes(word ^ (kOnes * '\r')) | zeroBytes(word ^ (kOnes * '\n'));
}
#endif

}  // namespace

std::size_t CleanRange(char* data, std::size_t length, bool stripComment, bool stripQuotes) {
  if (stripComment) {
    const void* semicolon = std::memchr(data, ';', length);
    if (semicolon != nullptr) {
      std::size_t read = static_cast<std::size_t>(static_cast<const char*>(semicolon) - data);
      std::size_t write = read;
      // The first ';' may be escaped by the byte before it; rewind to it.
      if (read > 0 && data[read - 1] == '\\') write = --read;
      while (read < length) {
        const char c = data[read];
        if (c == '\\' && read + 1 < length && data[read + 1] == ';') {
          data[write++] = ';';
          read += 2;
        } else if (c == ';') {
          break;
        } else {
          data[write++] = c;
          ++read;
        }
      }
      length = write;
    }
  }
  const Range trimmed = TrimRange(data, length, stripQuotes);
  if (trimmed.begin != 0) std::memmove(data, data + trimmed.begin, trimmed.length);
  return trimmed.length;
}

void CleanValue(char* buffer, bool stripComment, bool stripQuotes) {
  buffer[CleanRange(buffer, std::strlen(buffer), stripComment, stripQuotes)] = '\0';
}

std::uint32_t FindLineEnd(TextView text, std::uint32_t from, std::uint32_t limit) {
  const char* const data = text.data;
  std::uint32_t position = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const auto endsIn = [&](std::uint32_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)),
                        _mm_cmpeq_epi8(block, nul));
  };
  // Most lines end within their first 32 bytes; the rest of a long one
  // (a long value written over) is tested 64 bytes a step.
  for (int step = 0; step < 2 && limit - position >= 16; ++step, position += 16) {
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(endsIn(position)));
    if (mask != 0) return position + static_cast<std::uint32_t>(std::countr_zero(mask));
  }
  // CR, LF and NUL are the bytes up to 13 that count: a step without any
  // byte up to 13 (most steps: a tab is the other one met in lines) holds
  // no line end.
  const __m128i thirteen = _mm_set1_epi8(13);
  const auto atMost13 = [&](std::uint32_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return _mm_cmpeq_epi8(_mm_min_epu8(block, thirteen), block);
  };
  for (; limit - position >= 64; position += 64) {
    const __m128i low = _mm_or_si128(_mm_or_si128(atMost13(position), atMost13(position + 16)),
                                     _mm_or_si128(atMost13(position + 32), atMost13(position + 48)));
    if (_mm_movemask_epi8(low) == 0) continue;
    const __m128i first = endsIn(position);
    const __m128i second = endsIn(position + 16);
    const __m128i third = endsIn(position + 32);
    const __m128i fourth = endsIn(position + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(first, second), _mm_or_si128(third, fourth))) == 0) continue;
    const std::uint64_t mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(first))) |
                               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(second))) << 16 |
                               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(third))) << 32 |
                               static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(fourth))) << 48;
    return position + static_cast<std::uint32_t>(std::countr_zero(mask));
  }
  for (; limit - position >= 16; position += 16) {
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(endsIn(position)));
    if (mask != 0) return position + static_cast<std::uint32_t>(std::countr_zero(mask));
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    while (limit - position >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + position, sizeof word);
      const std::uint64_t mask = LineEndMask(word);
      if (mask != 0) return position + static_cast<std::uint32_t>(std::countr_zero(mask) / 8);
      position += 8;
    }
  }
#endif
  while (position < limit && !IsLineEndByte(data[position])) ++position;
  return position;
}

std::uint32_t NextLine(TextView text, std::uint32_t position) {
  std::uint32_t next = FindLineEnd(text, position, text.length);
  if (text.data[next] == '\r') ++next;
  if (text.data[next] == '\n') ++next;
  if (next < text.length && text.data[next] == '\0') ++next;
  return next;
}

std::int64_t HeaderClose(TextView text, std::uint32_t open) {
  std::uint32_t position = open + 1;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i close = _mm_set1_epi8(']');
  for (; text.length - position >= 16; position += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data + position));
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)),
                                      _mm_cmpeq_epi8(block, nul));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(block, close))));
    if (mask == 0) continue;
    position += static_cast<std::uint32_t>(std::countr_zero(mask));
    return text.data[position] == ']' ? std::int64_t{position} : kNotFound;
  }
#endif
  while (true) {
    const char c = text.data[position];
    if (c == ']') return position;
    if (IsLineEndByte(c)) return kNotFound;
    ++position;
  }
}

std::uint32_t BodyStart(TextView text, std::uint32_t close) {
  std::uint32_t position = close + 1;
  while (position < text.length) {
    const char c = text.data[position];
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') break;
    ++position;
  }
  return position;
}

std::int32_t CountHeaders(TextView text) {
  std::int32_t count = 0;
  ForEachHeader(text, 0, text.length, [&](std::uint32_t) {
    ++count;
    return true;
  });
  return count;
}

std::int64_t HeaderAt(TextView text, std::int32_t index) {
  if (index < 0) return kNotFound;
  std::int64_t found = kNotFound;
  std::int32_t seen = 0;
  ForEachHeader(text, 0, text.length, [&](std::uint32_t open) {
    if (seen++ != index) return true;
    found = open;
    return false;
  });
  return found;
}

std::uint32_t HeaderNameLength(TextView text, std::uint32_t open) {
  std::uint32_t position = open + 1;
#if defined(__SSE2__)
  // Names are short: a library call would cost more than the search.
  const __m128i close = _mm_set1_epi8(']');
  for (; text.length - position >= 16; position += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data + position));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, close)));
    if (mask != 0) return position + static_cast<std::uint32_t>(std::countr_zero(mask)) - open - 1;
  }
#endif
  const void* found = std::memchr(text.data + position, ']', text.length - position);
  return static_cast<std::uint32_t>(static_cast<const char*>(found) - (text.data + open + 1));
}

namespace {

// The section walk from `from`: calls test(position) at every '[' it
// visits, and stops with the first result other than kNotFound.
template <typename Test>
std::int64_t WalkBrackets(TextView text, std::uint32_t from, Test test) {
  std::uint32_t position = from;
  while (position < text.length) {
    if (text.data[position] != '[') {
      position = NextLine(text, position);
      continue;
    }
    if (const std::int64_t found = test(position); found != kNotFound) return found;
    ++position;
  }
  return kNotFound;
}

// How many characters of `name` the text behind `open` repeats, letters
// compared folded. The text's own NUL ends the comparison at the latest.
std::size_t MatchedBehind(TextView text, std::uint32_t open, const char* name) {
  const char* behind = text.data + open + 1;
  std::size_t matched = 0;
  while (name[matched] != '\0' && FoldUpper(behind[matched]) == FoldUpper(name[matched])) ++matched;
  return matched;
}

}  // namespace

std::int64_t FindSectionBody(TextView text, const char* name) {
  return WalkBrackets(text, 0, [&](std::uint32_t open) -> std::int64_t {
    const std::size_t matched = MatchedBehind(text, open, name);
    if (name[matched] != '\0' || text.data[open + 1 + matched] != ']') return kNotFound;
    return BodyStart(text, static_cast<std::uint32_t>(open + 1 + matched));
  });
}

std::int64_t FindNextHeader(TextView text, const char* prefix, std::uint32_t from) {
  return WalkBrackets(text, from, [&](std::uint32_t open) -> std::int64_t {
    const std::size_t matched = MatchedBehind(text, open, prefix);
    return prefix[matched] == '\0' ? open + 1 + static_cast<std::int64_t>(matched) : kNotFound;
  });
}

namespace {

// One piece of a key line: where it ends, its first '=' (or its end), and
// whether it holds a ';'.
struct Piece {
  std::uint32_t end;
  std::uint32_t equals;
  bool hasSemicolon;
};

Piece ScanPiece(const char* data, std::uint32_t begin, std::uint32_t limit) {
  Piece piece{limit, limit, false};
  std::uint32_t position = begin;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i semicolon = _mm_set1_epi8(';');
  struct Masks {
    std::uint32_t ends;
    std::uint32_t equals;
    std::uint32_t semicolons;
  };
  const auto masksOf = [&](std::uint32_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)), _mm_cmpeq_epi8(block, nul));
    return Masks{static_cast<std::uint32_t>(_mm_movemask_epi8(ends)),
                 static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, equals))),
                 static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, semicolon)))};
  };
  // Takes the masks of the bytes from `position` on; true when the piece
  // ends among them.
  const auto take = [&](Masks masks) {
    // Only the bytes before the first line end belong to the piece: the
    // bits below the lowest one of `ends`, or every bit when none is set.
    const std::uint32_t inside = (masks.ends & (0u - masks.ends)) - 1u;
    const std::uint32_t equalsInside = masks.equals & inside;
    if (equalsInside != 0 && piece.equals == limit) {
      piece.equals = position + static_cast<std::uint32_t>(std::countr_zero(equalsInside));
    }
    piece.hasSemicolon = piece.hasSemicolon || (masks.semicolons & inside) != 0;
    if (masks.ends == 0) return false;
    piece.end = position + static_cast<std::uint32_t>(std::countr_zero(masks.ends));
    if (piece.equals == limit) piece.equals = piece.end;
    return true;
  };
  // Thirty-two bytes a step while they last: most lines end within one.
  for (; limit - position >= 32; position += 32) {
    const Masks low = masksOf(position);
    const Masks high = masksOf(position + 16);
    if (take(Masks{low.ends | high.ends << 16, low.equals | high.equals << 16,
                   low.semicolons | high.semicolons << 16})) {
      return piece;
    }
  }
  for (; limit - position >= 16; position += 16) {
    if (take(masksOf(position))) return piece;
  }
#endif
  for (; position < limit && !IsLineEndByte(data[position]); ++position) {
    if (data[position] == '=' && piece.equals == limit) piece.equals = position;
    if (data[position] == ';') piece.hasSemicolon = true;
  }
  piece.end = position;
  if (piece.equals == limit) piece.equals = position;
  return piece;
}

}  // namespace

bool KeyLineReader::Next(KeyLine& line) {
  const char* const data = text_.data;
  while (!done_ && data[position_] != '\0') {
    // A piece that begins at a CR or LF is empty and passes over just
    // that byte, so a run of them (every CR LF) is passed over at once.
    if (IsLineBreakByte(data[position_])) {
      ++position_;
      continue;
    }
    const std::uint32_t begin = position_;
    // A piece that begins with '[' has a key part (it does not begin with
    // '='), so it ends the body without being scanned.
    if (data[begin] == '[') break;
    const std::uint32_t limit = text_.length - begin > kKeyLineLimit ? begin + kKeyLineLimit : text_.length;
    const Piece piece = ScanPiece(data, begin, limit);
    // The character that ended the piece is passed over, unless it is a NUL.
    position_ = data[piece.end] != '\0' ? piece.end + 1 : piece.end;

    const std::uint32_t keyLength = piece.equals - begin;
    if (keyLength == 0) continue;
    line.begin = begin;
    line.keyLength = keyLength;
    line.hasEquals = piece.equals != piece.end;
    line.hasSemicolon = piece.hasSemicolon;
    line.valueBegin = line.hasEquals ? piece.equals + 1 : piece.end;
    line.valueLength = piece.end - line.valueBegin;
    return true;
  }
  done_ = true;
  return false;
}

namespace {

// FindKeyValueIn for a key without CR or LF that does not begin with '[',
// going from one '=' or '[' to the next instead of trying every position.
// For such a key a match can hold no line break and cannot begin at a '[',
// so the first match or stop in text order comes out the same: a stop is a
// '[' behind CR or LF, a match a '=' behind the key, which stands behind a
// CR, LF or space.
std::int64_t FindKeyValueByEquals(TextView text, const char* key, std::size_t keyLength, std::uint32_t from,
                                  std::uint32_t& readTo) {
  const char* const data = text.data;
  std::int64_t found = kNotFound;
  readTo = std::max(from, text.length);
  ForEachEqualsOrBracket(text, from, [&](std::uint32_t at) {
    if (data[at] == '[') {
      if (at == 0 || !IsLineBreakByte(data[at - 1])) return true;
      readTo = at;
      return false;
    }
    // The key would begin before `from`, or at 0, where nothing stands behind it.
    if (std::uint64_t{at} < std::uint64_t{from} + keyLength || at == keyLength) return true;
    const std::uint32_t begin = at - static_cast<std::uint32_t>(keyLength);
    const char before = data[begin - 1];
    if (!(IsLineBreakByte(before) || before == ' ') || !FoldedEqual(data + begin, key, keyLength)) return true;
    readTo = at;
    found = std::int64_t{at} + 1;
    return false;
  });
  return found;
}

}  // namespace

std::int64_t FindKeyValueIn(TextView text, const char* key, std::uint32_t from, std::uint32_t& readTo) {
  const std::size_t keyLength = std::strlen(key);
  if (key[0] != '[' && std::strpbrk(key, "\r\n") == nullptr) {
    return FindKeyValueByEquals(text, key, keyLength, from, readTo);
  }
  const char* const data = text.data;
  readTo = from;
  for (std::uint32_t position = from; position < text.length; ++position) {
    std::uint32_t stop = position;
    const char* rest = key;
    // The text's own NUL ends the comparison at the latest.
    while (*rest != '\0' && FoldUpper(data[stop]) == FoldUpper(*rest)) {
      ++stop;
      ++rest;
    }
    readTo = std::max(readTo, stop);
    if (stop > 0 && IsLineBreakByte(data[stop - 1]) && data[stop] == '[') return kNotFound;
    if (*rest == '\0' && data[stop] == '=' && position > 0) {
      const char before = data[position - 1];
      if (IsLineBreakByte(before) || before == ' ') return stop + 1;
    }
  }
  readTo = std::max(readTo, text.length);
  return kNotFound;
}

std::int64_t FindKeyValueIn(TextView text, const char* key, std::uint32_t from) {
  std::uint32_t readTo = 0;
  return FindKeyValueIn(text, key, from, readTo);
}

}  // namespace text
