#include "text/header_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "text/scanning.h"

namespace text {
namespace {

constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;
// A slot whose header was deleted: probes go on past it. No header number
// reaches it, since a text of fewer than 4 GiB holds fewer headers.
constexpr std::uint32_t kDeletedSlot = 0xFFFFFFFEu;

// The name hash. The headers of one '[' run share their ']', so each name
// is the next one with a '[' before it: a name is hashed as the number of
// '[' it begins with and the rest, eight bytes a step, letters folded. The
// whole run then takes one hash of the rest and one step per header
// instead of one pass per name.
// The rest's hash from its whole words and `last`: its last length % 8
// bytes, folded, in the low bytes.
std::uint64_t RestHashWith(const char* rest, std::size_t length, std::uint64_t last) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = 0xcbf29ce484222325u ^ length;
  for (std::size_t at = 0; length - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, rest + at, sizeof word);
    hash = (hash ^ FoldLowerWord(word)) * kMultiplier;
    hash ^= hash >> 29;
  }
  return (hash ^ last) * kMultiplier;
}

std::uint64_t RestHash(const char* rest, std::size_t length) {
  std::uint64_t last = 0;
  for (std::size_t at = length - length % 8, j = 0; at + j < length; ++j) {
    last |= std::uint64_t{static_cast<unsigned char>(FoldLower(rest[at + j]))} << (8 * j);
  }
  return RestHashWith(rest, length, last);
}

// The same for a rest in a text with at least eight bytes up to its end
// when `eightBytesToEnd`: its last bytes are then read at once.
std::uint64_t RestHashInText(const char* rest, std::size_t length, bool eightBytesToEnd) {
  const std::size_t tail = length % 8;
  if (tail == 0 || !eightBytesToEnd || std::endian::native != std::endian::little) return RestHash(rest, length);
  std::uint64_t word;
  std::memcpy(&word, rest + length - 8, sizeof word);
  return RestHashWith(rest, length, FoldLowerWord(word >> (8 * (8 - tail))));
}

std::uint64_t NameHash(std::uint64_t restHash, std::size_t brackets) {
  std::uint64_t hash = restHash ^ (brackets * 0xD6E8FEB86659FD93u);
  hash ^= hash >> 32;
  hash *= 0xbf58476d1ce4e5b9u;
  return hash ^ (hash >> 29);
}

std::uint64_t FoldedHash(const char* name, std::size_t length) {
  std::size_t brackets = 0;
  while (brackets < length && name[brackets] == '[') ++brackets;
  return NameHash(RestHash(name + brackets, length - brackets), brackets);
}

// Whether the counted header at `open` is named `name` (length bytes).
bool HeaderNamed(TextView text, std::uint32_t open, const char* name, std::size_t length) {
  // The name holds no ']' when it can match at all, so its length decides
  // where the header's ']' must stand.
  if (std::uint64_t{open} + 1 + length >= text.length) return false;
  const char* behind = text.data + open + 1;
  return behind[length] == ']' && std::memchr(behind, ']', length) == nullptr && FoldedEqual(behind, name, length);
}

// Whether writing `count` bytes at `position` over as many, on the line
// that begins at `lineStart`, left every header of `positions` (those of
// the old text, ascending) as it was, name included. It did when the line
// begins before `position` with a byte other than '[' and the new bytes
// hold no line end, so the line holds no header and no new line begins
// among them; and when no old header stood from the line start to the end
// of the bytes written, that end included: an old header further on then
// belongs to a '[' run that begins behind a line end at or behind that
// end, on a line the edit did not touch.
bool OverwriteKeepsHeaders(TextView text, const std::vector<std::uint32_t>& positions, std::uint32_t lineStart,
                           std::uint32_t position, std::uint32_t count) {
  if (lineStart == position || text.data[lineStart] == '[') return false;
  const std::uint32_t end = position + count;
  if (FindLineEnd(text, position, end) != end) return false;
  const auto next = std::lower_bound(positions.begin(), positions.end(), lineStart);
  return next == positions.end() || *next > end;
}

}  // namespace

struct HeaderTable::State {
  // Offsets of the counted headers' '[', ascending; meaningful while valid.
  std::vector<std::uint32_t> positions;
  bool valid = false;
  // Open addressing from the folded name to the index of the first header
  // with that name; rebuilt on demand once the header set has changed.
  std::vector<std::uint32_t> slots;
  std::uint32_t filled = 0;     // slots in use or deleted
  std::uint32_t repeats = 0;    // headers whose name an earlier header has, so no slot holds them
  bool hashCurrent = false;

  void Invalidate() noexcept {
    std::vector<std::uint32_t>().swap(positions);
    std::vector<std::uint32_t>().swap(slots);
    valid = false;
    hashCurrent = false;
  }

  // Adds header `index` unless an earlier header has its name; false when
  // the table is too full to take it. `keys` holds the name keys of the
  // headers from `keysFrom` on: a held header among them whose hash differs
  // has another name, found without reading the text.
  struct NameKey {
    std::uint64_t hash;  // FoldedHash of the name
    std::uint32_t length;
  };

  bool Insert(TextView text, std::uint32_t index, NameKey key, const std::vector<NameKey>& keys,
              std::uint32_t keysFrom) {
    if ((filled + 1) * 2 > slots.size()) return false;
    const std::uint32_t open = positions[index];
    const std::uint32_t length = key.length;
    const char* name = text.data + open + 1;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = key.hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots[slot];
      if (held == kEmptySlot) {
        slots[slot] = index;
        ++filled;
        return true;
      }
      if (held == kDeletedSlot) continue;
      if (held >= keysFrom && keys[held - keysFrom].hash != key.hash) continue;
      if (HeaderNamed(text, positions[held], name, length)) {
        ++repeats;
        return true;
      }
    }
  }

  // Takes the deletion of headers `gone` (ascending numbers of the table
  // before it) into the name hash: the slot of each goes, and later numbers
  // move down. False when the hash can no longer be trusted: a deleted
  // header held a slot while some header repeats an earlier name, which may
  // be the deleted one's, whose slot would then have to pass to that one.
  bool Forget(const std::vector<std::uint32_t>& gone) {
    std::uint32_t held = 0;
    for (std::uint32_t& number : slots) {
      if (number >= kDeletedSlot || number < gone.front()) continue;
      const auto below = std::lower_bound(gone.begin(), gone.end(), number);
      if (below != gone.end() && *below == number) {
        number = kDeletedSlot;
        ++held;
      } else {
        number -= static_cast<std::uint32_t>(below - gone.begin());
      }
    }
    repeats -= static_cast<std::uint32_t>(gone.size()) - held;
    return held == 0 || repeats == 0;
  }

  void BuildHash(TextView text) {
    std::size_t size = 16;
    while (size < positions.size() * 2 + 2) size *= 2;
    slots.assign(size, kEmptySlot);
    filled = 0;
    repeats = 0;
    const std::vector<NameKey> keys = NameKeys(text, 0);
    // Slots are met at random: each is fetched a few headers ahead.
    constexpr std::uint32_t kAhead = 8;
    const std::size_t mask = size - 1;
    for (std::uint32_t index = 0; index < positions.size(); ++index) {
      if (index + kAhead < positions.size()) __builtin_prefetch(&slots[keys[index + kAhead].hash & mask]);
      Insert(text, index, keys[index], keys, 0);
    }
    hashCurrent = true;
  }

  // The name keys of headers `from` to the last. A header right behind
  // another is the next '[' of its run: that one's name is its own with a
  // '[' before it.
  std::vector<NameKey> NameKeys(TextView text, std::uint32_t from) const {
    std::vector<NameKey> keys(positions.size() - from);
    std::uint64_t restHash = 0;
    std::uint32_t brackets = 0;
    std::uint32_t length = 0;
    // Headers far apart in a large text are each a read of memory: the
    // text of each is fetched a few headers ahead.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = positions.size(); i > from; --i) {
      if (i > from + kAhead) __builtin_prefetch(text.data + positions[i - 1 - kAhead]);
      const std::uint32_t open = positions[i - 1];
      if (i < positions.size() && positions[i] == open + 1) {
        ++brackets;
        ++length;
      } else {
        // The last '[' of its run: its name begins with another byte.
        brackets = 0;
        length = HeaderNameLength(text, open);
        restHash = RestHashInText(text.data + open + 1, length, std::uint64_t{open} + 1 + length >= 8);
      }
      keys[i - 1 - from] = NameKey{NameHash(restHash, brackets), length};
    }
    return keys;
  }
};

HeaderTable::HeaderTable() : state_(new (std::nothrow) State()) {}
HeaderTable::~HeaderTable() { delete state_; }

void HeaderTable::Rebuild(TextView text) noexcept {
  if (state_ == nullptr) return;
  state_->Invalidate();
  try {
    ForEachHeaderInText(text, [&](std::uint32_t open) {
      state_->positions.push_back(open);
      return true;
    });
    state_->valid = true;
  } catch (const std::bad_alloc&) {
    state_->Invalidate();
  }
}

void HeaderTable::Update(TextView text, std::uint32_t position, std::uint32_t removed,
                         std::uint32_t inserted) noexcept {
  if (state_ == nullptr) return;
  if (!state_->valid) {
    Rebuild(text);
    return;
  }
  // Only the headers on the lines from the one holding `position` to the
  // one holding the end of the new bytes can have changed.
  std::uint32_t lineStart = position;
  while (lineStart > 0 && !IsLineEndByte(text.data[lineStart - 1])) --lineStart;
  if (removed == inserted && OverwriteKeepsHeaders(text, state_->positions, lineStart, position, inserted)) return;
  const std::uint32_t newEnd = FindLineEnd(text, std::min(position + inserted, text.length), text.length);
  const std::uint32_t oldEnd = newEnd - inserted + removed;

  State& state = *state_;
  auto& positions = state.positions;
  try {
    std::vector<std::uint32_t> found;
    ForEachHeader(text, lineStart, newEnd, [&](std::uint32_t open) {
      found.push_back(open);
      return true;
    });
    const auto first = std::lower_bound(positions.begin(), positions.end(), lineStart);
    const auto last = std::lower_bound(first, positions.end(), oldEnd);
    const auto firstIndex = static_cast<std::uint32_t>(first - positions.begin());
    const auto oldCount = static_cast<std::size_t>(last - first);
    const bool atEnd = last == positions.end();

    // Old headers whose name lies wholly before `position` are unchanged
    // and stay where they were.
    std::size_t kept = 0;
    while (kept < oldCount && kept < found.size() && first[kept] == found[kept] &&
           std::uint64_t{first[kept]} + 1 + HeaderNameLength(text, first[kept]) < position) {
      ++kept;
    }

    const std::int64_t shift = std::int64_t{inserted} - std::int64_t{removed};
    // Only headers gone, the others with the same names: those kept stand
    // before the edit; of the rest of the window, those whose '[' was
    // removed are gone, and every other one stands wholly behind the
    // removed bytes and is found moved by `shift`. With none gone, the name
    // hash, which holds header numbers, still holds; otherwise it forgets
    // those gone.
    const std::uint64_t removedEnd = std::uint64_t{position} + removed;
    std::vector<std::uint32_t> gone;
    bool onlyGone = true;
    std::size_t next = kept;
    for (std::size_t i = kept; onlyGone && i < oldCount; ++i) {
      if (first[i] >= position && first[i] < removedEnd) {
        gone.push_back(firstIndex + static_cast<std::uint32_t>(i));
        continue;
      }
      onlyGone = first[i] >= removedEnd && next < found.size() && first[i] + shift == found[next];
      ++next;
    }
    onlyGone = onlyGone && next == found.size();
    const bool sameHeaders = onlyGone && gone.empty();
    if (shift != 0) {
      for (auto later = last; later != positions.end(); ++later) *later = static_cast<std::uint32_t>(*later + shift);
    }
    if (oldCount == found.size()) {
      std::copy(found.begin(), found.end(), first);  // the common edit: no header came or went
    } else {
      const auto at = positions.erase(first, last);
      positions.insert(at, found.begin(), found.end());
    }

    if (state.hashCurrent && kept == oldCount && kept < found.size() && atEnd) {
      const std::uint32_t added = firstIndex + static_cast<std::uint32_t>(kept);
      const std::vector<State::NameKey> keys = state.NameKeys(text, added);
      for (std::uint32_t index = added; index < positions.size(); ++index) {
        if (!state.Insert(text, index, keys[index - added], keys, added)) {
          state.hashCurrent = false;
          break;
        }
      }
    } else if (!sameHeaders) {
      state.hashCurrent = state.hashCurrent && onlyGone && state.Forget(gone);
    }
  } catch (const std::bad_alloc&) {
    state.Invalidate();
  }
}

void HeaderTable::NoteInsertions(const std::vector<TextInsertion>& insertions) noexcept {
  if (state_ == nullptr || !state_->valid) return;
  // No header '[' stands where a line went in, so every header moves by
  // the bytes inserted before it. The name hash holds header numbers and
  // stays as it is.
  std::uint32_t shift = 0;
  std::size_t next = 0;
  for (std::uint32_t& position : state_->positions) {
    while (next < insertions.size() && insertions[next].position <= position) shift += insertions[next++].length;
    position += shift;
  }
}

std::int32_t HeaderTable::Count(TextView text) const noexcept {
  if (state_ == nullptr || !state_->valid) return CountHeaders(text);
  return static_cast<std::int32_t>(state_->positions.size());
}

std::int64_t HeaderTable::Position(TextView text, std::int32_t index) const noexcept {
  if (state_ == nullptr || !state_->valid) return HeaderAt(text, index);
  if (index < 0 || static_cast<std::size_t>(index) >= state_->positions.size()) return kNotFound;
  return state_->positions[static_cast<std::size_t>(index)];
}

std::int64_t HeaderTable::FindFirst(TextView text, const char* name) const noexcept {
  const std::size_t length = std::strlen(name);
  if (state_ != nullptr && state_->valid && !state_->hashCurrent) {
    try {
      state_->BuildHash(text);
    } catch (const std::bad_alloc&) {
      std::vector<std::uint32_t>().swap(state_->slots);
    }
  }
  if (state_ == nullptr || !state_->valid || !state_->hashCurrent) {
    std::int64_t found = kNotFound;
    ForEachHeader(text, 0, text.length, [&](std::uint32_t open) {
      if (!HeaderNamed(text, open, name, length)) return true;
      found = open;
      return false;
    });
    return found;
  }
  const auto& slots = state_->slots;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = FoldedHash(name, length) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots[slot];
    if (held == kEmptySlot) return kNotFound;
    if (held == kDeletedSlot) continue;
    const std::uint32_t open = state_->positions[held];
    if (HeaderNamed(text, open, name, length)) return open;
  }
}

}  // namespace text
