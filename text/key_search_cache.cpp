#include "text/key_search_cache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "text/ascii.h"
#include "text/scanning.h"

namespace text {
namespace {

// A search that reads this many bytes is long; after two long ones the
// stretch searched is read into a table.
constexpr std::uint32_t kLongSearch = 4 * 1024;

// Bytes of tables kept: at most twice the text and this much more.
constexpr std::uint64_t kTableBytesBeyondText = 1u << 20;

// A candidate's hash, built from its last byte to its first, letters
// folded, so that walking back from a '=' hashes every candidate of that
// '=' in one pass.
constexpr std::uint64_t kHashSeed = 0xcbf29ce484222325u;
inline std::uint64_t HashBack(std::uint64_t hash, char c) {
  return (hash ^ static_cast<unsigned char>(FoldUpper(c))) * 0x100000001b3u;
}
inline std::uint32_t Finish(std::uint64_t hash) {
  hash ^= hash >> 29;
  hash *= 0xbf58476d1ce4e5b9u;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::uint32_t KeyHash(const char* key, std::size_t keyLength) {
  std::uint64_t hash = kHashSeed;
  for (std::size_t i = keyLength; i > 0; --i) hash = HashBack(hash, key[i - 1]);
  return Finish(hash);
}

// Whether a key of `length` bytes may begin at `begin` in the stretch from
// `from`: not before it, not at 0, and behind CR, LF or a space.
bool MayBeginAt(const char* data, std::uint32_t from, std::uint32_t begin) {
  if (begin == 0 || begin < from) return false;
  const char before = data[begin - 1];
  return IsLineBreakByte(before) || before == ' ';
}

struct Candidate {
  std::uint32_t hash;
  std::uint32_t begin;
  std::uint32_t equals;
};

std::size_t SlotOf(std::uint32_t hash, std::size_t mask) { return (hash * std::size_t{0x9E3779B1u}) & mask; }

}  // namespace

bool KeySearchCache::Build(TextView text, std::uint32_t from, Stretch& stretch) {
  const char* const data = text.data;
  // Each '=' walks back over its line, so a line of many '=' costs its
  // length for each; past this much work the stretch is refused.
  std::uint64_t work = 0;
  std::vector<Candidate> candidates;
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
    const std::uint64_t budget = std::uint64_t{at - from} * 4 + 4096;
    std::uint64_t hash = kHashSeed;
    std::uint32_t begin = at;
    while (true) {
      if (MayBeginAt(data, from, begin)) candidates.push_back(Candidate{Finish(hash), begin, at});
      if (begin <= from || IsLineEndByte(data[begin - 1])) return true;
      hash = HashBack(hash, data[--begin]);
      if (++work > budget) {
        refused = true;
        return false;
      }
    }
  });
  if (refused) return false;

  std::size_t size = 16;
  while (size < candidates.size() * 2) size *= 2;
  stretch.slots.assign(size, 0);
  const std::size_t mask = size - 1;
  for (const Candidate& candidate : candidates) {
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
  const std::uint32_t hash = KeyHash(key, keyLength);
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
  const std::int64_t found = FindKeyValueIn(text, key, from, readTo);
  if (byEquals && readTo - from >= kLongSearch && ++longSearches_ >= 2 &&
      std::find(refused_.begin(), refused_.end(), from) == refused_.end()) {
    try {
      Stretch stretch;
      if (Build(text, from, stretch)) {
        stretch.lastUse = ++uses_;
        MakeRoom(stretch.slots.size() * sizeof(std::uint64_t), 2 * std::uint64_t{text.length} + kTableBytesBeyondText);
        stretches_.emplace(from, std::move(stretch));
      } else {
        refused_.push_back(from);
      }
    } catch (const std::bad_alloc&) {
      // Searched without a table, as before.
    }
  }
  return found;
}

void KeySearchCache::MakeRoom(std::size_t slotBytes, std::uint64_t limit) {
  std::uint64_t held = 0;
  for (const auto& [from, stretch] : stretches_) held += stretch.slots.size() * sizeof(std::uint64_t);
  while (!stretches_.empty() && held + slotBytes > limit) {
    const auto oldest = std::min_element(stretches_.begin(), stretches_.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    });
    held -= oldest->second.slots.size() * sizeof(std::uint64_t);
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
    at = reads ? stretches_.erase(at) : std::next(at);
  }
}

void KeySearchCache::Clear() noexcept {
  stretches_.clear();
  refused_.clear();
  longSearches_ = 0;
}

}  // namespace text
