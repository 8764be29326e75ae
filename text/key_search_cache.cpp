#include "text/key_search_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii.h"
#include "text/scanning.h"

namespace text {
namespace {

// A search that reads this many bytes is long; after two long ones the
// stretch searched is read into a table.
constexpr std::uint32_t kLongSearch = 4 * 1024;

// Bytes of tables kept: at most twice the text and this much more.
constexpr std::uint64_t kTableBytesBeyondText = 1u << 20;

// A candidate's hash: its bytes eight at a time, letters folded.
std::uint32_t FoldedHash(const char* bytes, std::size_t length) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = 0xcbf29ce484222325u ^ length;
  std::uint64_t word;
  for (; length >= 8; bytes += 8, length -= 8) {
    std::memcpy(&word, bytes, 8);
    hash = (hash ^ FoldLowerWord(word)) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (length > 0) {
    word = 0;
    std::memcpy(&word, bytes, length);
    hash = (hash ^ FoldLowerWord(word)) * kMultiplier;
  }
  hash ^= hash >> 32;
  hash *= 0xbf58476d1ce4e5b9u;
  return static_cast<std::uint32_t>(hash ^ (hash >> 29));
}

// Whether a key of `length` bytes may begin at `begin` in the stretch from
// `from`: not before it, not at 0, and behind CR, LF or a space.
bool MayBeginAt(const char* data, std::uint32_t from, std::uint32_t begin) {
  if (begin == 0 || begin < from) return false;
  const char before = data[begin - 1];
  return IsLineBreakByte(before) || before == ' ';
}

// The last offset in [low, end) holding CR, LF, NUL or a space, or -1:
// where a candidate may begin behind, or its line begins.
std::int64_t LastBreakOrSpace(const char* data, std::uint32_t low, std::uint32_t end) {
  std::uint32_t position = end;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i nul = _mm_setzero_si128();
  for (; position - low >= 16; position -= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + position - 16));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)),
        _mm_or_si128(_mm_cmpeq_epi8(block, space), _mm_cmpeq_epi8(block, nul)))));
    if (found != 0) return position - 17 + std::bit_width(found);
  }
#endif
  while (position > low) {
    const char c = data[--position];
    if (IsLineEndByte(c) || c == ' ') return position;
  }
  return -1;
}

std::size_t SlotOf(std::uint32_t hash, std::size_t mask) { return (hash * std::size_t{0x9E3779B1u}) & mask; }

}  // namespace

// Flattened: a call per '=' to the search's visitor, and per candidate to
// its hash, took a third of a build of a body of 100,000 keys.
[[gnu::flatten]] bool KeySearchCache::Build(TextView text, std::uint32_t from, Stretch& stretch) {
  const char* const data = text.data;
  // Each '=' walks back over its line, so a line of many '=' costs its
  // length for each; past this much work the stretch is refused.
  std::uint64_t work = 0;
  std::vector<Candidate>& candidates = candidates_;
  candidates.clear();
  stretch.from = from;
  stretch.first = from == 0 ? 0 : from - 1;
  stretch.stop = std::max(from, text.length);
  bool refused = false;
  ForEachEqualsOrBracket(text, from, [&](std::uint32_t at) {
    if (data[at] == '[') {
      if (at == 0 || !IsLineBreakByte(data[at - 1])) return true;
      stretch.stop = at;
      return false;
    }
    // Back from the '=' to its line start: a candidate begins behind each
    // space, and behind the CR or LF the line begins at, not before
    // `from`. Each byte passed counts as work, and each candidate its
    // hashed words.
    const std::uint64_t budget = std::uint64_t{at - from} * 4 + 4096;
    const std::uint32_t low = from == 0 ? 0 : from - 1;
    std::uint32_t end = at;
    while (true) {
      const std::int64_t before = LastBreakOrSpace(data, low, end);
      work += end - (before + 1);
      if (before < 0) return true;
      const auto begin = static_cast<std::uint32_t>(before + 1);
      if (data[before] != '\0') {
        candidates.push_back(Candidate{FoldedHash(data + begin, at - begin), begin, at});
        work += (at - begin) / 8 + 1;
      }
      if (data[before] != ' ') return true;
      if (work > budget) {
        refused = true;
        return false;
      }
      end = static_cast<std::uint32_t>(before);
    }
  });
  if (refused) return false;

  std::size_t size = 16;
  while (size < candidates.size() * 2) size *= 2;
  stretch.slots.assign(size, 0);
  const std::size_t mask = size - 1;
  // Slots are met at random: each is fetched a few candidates ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i + kAhead < candidates.size()) __builtin_prefetch(&stretch.slots[SlotOf(candidates[i + kAhead].hash, mask)]);
    const Candidate& candidate = candidates[i];
    const std::uint32_t length = candidate.equals - candidate.begin;
    std::size_t slot = SlotOf(candidate.hash, mask);
    bool held = false;
    // Probing from the same first slot, an earlier '=' is met first, so the
    // first slot that answers a key is its first match; a candidate whose
    // bytes already answer there adds nothing.
    for (; stretch.slots[slot] != 0; slot = (slot + 1) & mask) {
      const std::uint64_t entry = stretch.slots[slot];
      if (static_cast<std::uint32_t>(entry >> 32) != candidate.hash) continue;
      const auto equals = static_cast<std::uint32_t>(entry) - 1;
      if (equals < length || !MayBeginAt(data, from, equals - length)) continue;
      if (FoldedEqual(data + equals - length, data + candidate.begin, length)) {
        held = true;
        break;
      }
    }
    if (!held) stretch.slots[slot] = std::uint64_t{candidate.hash} << 32 | (candidate.equals + 1);
  }
  return true;
}

std::int64_t KeySearchCache::Lookup(TextView text, const Stretch& stretch, const char* key, std::size_t keyLength,
                                    std::uint32_t& readTo) {
  const std::uint32_t hash = FoldedHash(key, keyLength);
  const std::size_t mask = stretch.slots.size() - 1;
  for (std::size_t slot = SlotOf(hash, mask); stretch.slots[slot] != 0; slot = (slot + 1) & mask) {
    const std::uint64_t entry = stretch.slots[slot];
    if (static_cast<std::uint32_t>(entry >> 32) != hash) continue;
    const auto equals = static_cast<std::uint32_t>(entry) - 1;
    if (equals < keyLength) continue;
    const auto begin = static_cast<std::uint32_t>(equals - keyLength);
    if (MayBeginAt(text.data, stretch.from, begin) && FoldedEqual(text.data + begin, key, keyLength)) {
      readTo = equals;
      return std::int64_t{equals} + 1;
    }
  }
  readTo = stretch.stop;
  return kNotFound;
}

std::int64_t KeySearchCache::Find(TextView text, std::uint64_t generation, const char* key, std::uint32_t from,
                                  std::uint32_t& readTo) noexcept {
  if (generation != generation_) {
    Clear();
    generation_ = generation;
  }
  const std::size_t keyLength = std::strlen(key);
  // Other keys take FindKeyValueIn's byte by byte search.
  const bool byEquals = key[0] != '[' && std::strpbrk(key, "\r\n") == nullptr;
  if (byEquals) {
    const auto held = stretches_.find(from);
    if (held != stretches_.end()) {
      held->second.lastUse = ++uses_;
      return Lookup(text, held->second, key, keyLength, readTo);
    }
  }
  // When a long search would read the stretch into a table, its first
  // kLongSearch bytes are searched first: a match or stop among them is
  // the whole search's answer, since each depends only on the bytes
  // before its '=' or '['; without one the search is long, and the table
  // answers it instead of a search of the rest.
  const bool tableWhenLong = byEquals && longSearches_ >= 1 && !Refused(from);
  if (tableWhenLong && text.length - from > kLongSearch) {
    const TextView head{text.data, from + kLongSearch};
    const std::int64_t found = FindKeyValueIn(head, key, from, readTo);
    if (found != kNotFound || readTo < head.length) return found;
    ++longSearches_;
    if (const Stretch* stretch = Keep(text, from)) return Lookup(text, *stretch, key, keyLength, readTo);
    return FindKeyValueIn(text, key, from, readTo);
  }
  const std::int64_t found = FindKeyValueIn(text, key, from, readTo);
  if (byEquals && readTo - from >= kLongSearch && ++longSearches_ >= 2 && !Refused(from)) Keep(text, from);
  return found;
}

bool KeySearchCache::Refused(std::uint32_t from) const {
  return std::find(refused_.begin(), refused_.end(), from) != refused_.end();
}

const KeySearchCache::Stretch* KeySearchCache::Keep(TextView text, std::uint32_t from) noexcept {
  try {
    Stretch stretch;
    if (!Build(text, from, stretch)) {
      refused_.push_back(from);
      return nullptr;
    }
    stretch.lastUse = ++uses_;
    const std::size_t bytes = SlotBytes(stretch);
    MakeRoom(bytes, 2 * std::uint64_t{text.length} + kTableBytesBeyondText);
    const auto kept = stretches_.emplace(from, std::move(stretch)).first;
    slotBytes_ += bytes;
    return &kept->second;
  } catch (const std::bad_alloc&) {
    return nullptr;  // searched without a table, as before
  }
}

std::size_t KeySearchCache::SlotBytes(const Stretch& stretch) { return stretch.slots.size() * sizeof(std::uint64_t); }

void KeySearchCache::MakeRoom(std::size_t slotBytes, std::uint64_t limit) {
  while (!stretches_.empty() && slotBytes_ + slotBytes > limit) {
    const auto oldest = std::min_element(stretches_.begin(), stretches_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    slotBytes_ -= SlotBytes(oldest->second);
    stretches_.erase(oldest);
  }
}

void KeySearchCache::KeepAcross(std::uint64_t before, std::uint64_t after, std::uint32_t position,
                                std::uint32_t count, bool changesEquals) noexcept {
  if (generation_ != before) return;
  generation_ = after;
  if (!changesEquals) return;
  // A stretch reads from one byte before its start up to its stop.
  for (auto at = stretches_.begin(); at != stretches_.end();) {
    const bool reads = position <= at->second.stop && std::uint64_t{position} + count > at->second.first;
    if (reads) slotBytes_ -= SlotBytes(at->second);
    at = reads ? stretches_.erase(at) : std::next(at);
  }
}

void KeySearchCache::Clear() noexcept {
  stretches_.clear();
  slotBytes_ = 0;
  std::vector<Candidate>().swap(candidates_);
  refused_.clear();
  longSearches_ = 0;
}

}  // namespace text
