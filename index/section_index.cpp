#include "index/section_index.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "profile/header_table.h"
#include "profile/scanning.h"

namespace section_index {
namespace {

using profile::TextView;

std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93u;
  x ^= x >> 32;
  return x;
}

template <typename Word>
Word Load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Hash of a lower-cased string, eight bytes at a time; the last word may
// overlap the one before, so every load has a fixed size.
std::uint64_t StringHash(std::string_view text, std::uint64_t seed) {
  constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15u;
  const char* data = text.data();
  const std::size_t size = text.size();
  std::uint64_t hash = Mix(seed + size * kOdd);
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 < size; at += 8) hash = Mix(hash ^ Load<std::uint64_t>(data + at)) * kOdd;
    hash = Mix(hash ^ Load<std::uint64_t>(data + size - 8)) * kOdd;
  } else if (size >= 4) {
    hash = Mix(hash ^ (std::uint64_t{Load<std::uint32_t>(data)} << 32 | Load<std::uint32_t>(data + size - 4))) * kOdd;
  } else if (size > 0) {
    const auto byte = [&](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(data[at])}; };
    hash = Mix(hash ^ (byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1))) * kOdd;
  }
  return Mix(hash);
}

// Maps a hash onto [0, size), size < 2^32, without a division.
std::size_t SlotOf(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>(((hash >> 32) * std::uint64_t{size}) >> 32);
}

std::size_t NextSlot(std::size_t slot, std::size_t size) { return slot + 1 == size ? 0 : slot + 1; }

void LowerInPlace(char* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) data[i] = profile::FoldLower(data[i]);
}

// Lower-cases a query into `buffer`; false when it is too long to match.
bool LowerQuery(std::string_view name, char (&buffer)[kMaxNameLength + 1], std::string_view& lowered) {
  if (name.size() > kMaxNameLength) return false;
  for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = profile::FoldLower(name[i]);
  buffer[name.size()] = '\0';
  lowered = std::string_view(buffer, name.size());
  return true;
}

}  // namespace

// Fills a SectionIndex from the text, header by header.
class SectionIndex::Builder {
 public:
  Builder(SectionIndex& index, TextView text, const profile::HeaderTable& headers)
      : index_(index), text_(text), headers_(headers) {}

  void Run() {
    const std::int32_t count = headers_.Count(text_);
    if (count <= 0) return;  // the placeholder entry alone
    // A key line takes at least one byte and its line end or '=' in the
    // text, and at most kKeyHeader more in the arena; key lines of
    // different lists never overlap, and cleaning only shortens. Pages of
    // the arena that stay unused are never touched.
    index_.arenaCapacity_ = std::size_t{text_.length} * 2 + kKeyHeader + 1;
    if (index_.arenaCapacity_ > kEmptySlot) throw std::bad_alloc();  // offsets are 32 bits
    index_.arena_ = std::make_unique_for_overwrite<char[]>(index_.arenaCapacity_);
    index_.entries_.reserve(static_cast<std::size_t>(count));
    {
      std::unordered_map<std::uint32_t, Range> listOfBody;  // body start -> its keys
      std::int64_t runNext = -1;  // where the current run's next '[' would stand
      std::uint32_t close = 0;
      std::uint32_t runOpen = 0;
      std::uint32_t runNames = 0;  // names_ offset of the run's lowered bytes
      for (std::int32_t i = 0; i < count; ++i) {
        const auto open = static_cast<std::uint32_t>(headers_.Position(text_, i));
        if (open != runNext) {
          // A new run of '[': its headers share one ']' and one line.
          runOpen = open;
          close = open + 1 + profile::HeaderNameLength(text_, open);
          runNames = StoreRunNames(open, close);
        }
        runNext = open + 1;
        const std::uint32_t length = std::min<std::uint32_t>(close - open - 1, kMaxNameLength);
        const std::uint32_t nameOffset = runNames + (open - runOpen);
        const Range keys = KeysFor(nameOffset, length, listOfBody);
        index_.entries_.push_back(EntryRecord{nameOffset, keys.begin, keys.end, static_cast<std::uint8_t>(length)});
      }
    }
    HashEntries();
    HashKeys();
  }

 private:
  struct Range {
    std::uint32_t begin;
    std::uint32_t end;
  };

  // Stores the lowered bytes behind the run's first '[' as far as any of
  // its names, cut to kMaxNameLength, reaches; returns their offset.
  std::uint32_t StoreRunNames(std::uint32_t open, std::uint32_t close) {
    std::uint32_t runLength = 1;
    while (open + runLength < close && text_.data[open + runLength] == '[') ++runLength;
    const std::uint32_t end = std::min<std::uint32_t>(close, open + runLength + kMaxNameLength);
    auto& names = index_.names_;
    const auto offset = static_cast<std::uint32_t>(names.size());
    for (std::uint32_t at = open + 1; at < end; ++at) names.push_back(profile::FoldLower(text_.data[at]));
    return offset;
  }

  // The keys of the first header whose whole name equals the cut one.
  Range KeysFor(std::uint32_t nameOffset, std::uint32_t length, std::unordered_map<std::uint32_t, Range>& listOfBody) {
    char name[kMaxNameLength + 1];
    std::memcpy(name, index_.names_.data() + nameOffset, length);
    name[length] = '\0';
    const std::int64_t open = headers_.FindFirst(text_, name);
    if (open == profile::kNotFound) return Range{0, 0};
    const std::uint32_t body = profile::BodyStart(text_, static_cast<std::uint32_t>(open) + 1 + length);
    const auto [found, added] = listOfBody.try_emplace(body, Range{0, 0});
    if (added) found->second = ReadKeyList(body);
    return found->second;
  }

  Range ReadKeyList(std::uint32_t body) {
    const auto begin = static_cast<std::uint32_t>(index_.arenaUsed_);
    profile::KeyLineReader reader(text_, body);
    profile::KeyLine line;
    while (reader.Next(line)) {
      if (index_.arenaUsed_ + kKeyHeader + line.keyLength + line.valueLength > index_.arenaCapacity_) {
        throw std::bad_alloc();  // cannot happen; see Run
      }
      char* stored = index_.arena_.get() + index_.arenaUsed_;
      char* key = stored + kKeyHeader;
      std::memcpy(key, text_.data + line.begin, line.keyLength);
      std::size_t keyLength = profile::CleanRange(key, line.keyLength, line.hasSemicolon, false);
      keyLength = std::min(keyLength, kMaxNameLength);
      LowerInPlace(key, keyLength);
      std::size_t valueLength = 0;
      if (line.hasEquals && line.valueLength < kValueBufferSize) {
        std::memcpy(key + keyLength, text_.data + line.valueBegin, line.valueLength);
        valueLength = profile::CleanRange(key + keyLength, line.valueLength, line.hasSemicolon, true);
      }
      stored[0] = static_cast<char>(keyLength);
      stored[1] = static_cast<char>(valueLength & 0xFF);
      stored[2] = static_cast<char>(valueLength >> 8);
      index_.arenaUsed_ += kKeyHeader + keyLength + valueLength;
      ++keyCount_;
    }
    const Range keys{begin, static_cast<std::uint32_t>(index_.arenaUsed_)};
    if (keys.end != keys.begin) lists_.push_back(keys);
    return keys;
  }

  void HashEntries() {
    auto& slots = index_.entrySlots_;
    slots.assign(index_.entries_.size() * 2 + 1, EntrySlot{kNoEntry, 0});
    for (std::uint32_t entry = 0; entry < index_.entries_.size(); ++entry) {
      const std::string_view name = index_.EntryName(entry);
      const std::uint64_t hash = StringHash(name, 0);
      std::size_t slot = SlotOf(hash, slots.size());
      while (slots[slot].entry != kNoEntry && !index_.EntrySlotHolds(slots[slot], name, hash)) {
        slot = NextSlot(slot, slots.size());
      }
      if (slots[slot].entry == kNoEntry) slots[slot] = EntrySlot{entry, static_cast<std::uint32_t>(hash)};
    }
  }

  // Inserts every key in text order, the first of a name in a list
  // winning. The slots are random places in a large table, so each is
  // fetched a few keys ahead of its insertion.
  void HashKeys() {
    auto& slots = index_.keySlots_;
    slots.assign(keyCount_ * 3 / 2 + 1, kEmptySlot);
    struct Pending {
      std::uint32_t at;
      Range list;
      std::size_t slot;
    };
    constexpr std::size_t kAhead = 16;
    Pending ring[kAhead];
    std::size_t queued = 0;
    const auto insert = [&](const Pending& pending) {
      const std::string_view key = index_.KeyText(pending.at);
      std::size_t slot = pending.slot;
      while (slots[slot] != kEmptySlot) {
        if (index_.SlotHolds(slots[slot], pending.list.begin, pending.list.end, key)) return;
        slot = NextSlot(slot, slots.size());
      }
      slots[slot] = pending.at;
    };
    for (const Range& list : lists_) {
      for (std::uint32_t at = list.begin; at < list.end;) {
        const std::string_view key = index_.KeyText(at);
        const Pending pending{at, list, SlotOf(StringHash(key, list.begin), slots.size())};
        __builtin_prefetch(&slots[pending.slot], 1);
        if (queued >= kAhead) insert(ring[queued % kAhead]);
        ring[queued++ % kAhead] = pending;
        at += static_cast<std::uint32_t>(kKeyHeader + key.size() + index_.ValueText(at).size());
      }
    }
    for (std::size_t done = queued > kAhead ? queued - kAhead : 0; done < queued; ++done) insert(ring[done % kAhead]);
  }

  SectionIndex& index_;
  TextView text_;
  const profile::HeaderTable& headers_;
  std::vector<Range> lists_;  // each key list once, in the order read
  std::size_t keyCount_ = 0;
};

std::unique_ptr<SectionIndex> SectionIndex::Build(TextView text, const profile::HeaderTable& headers) {
  std::unique_ptr<SectionIndex> index(new SectionIndex());
  Builder(*index, text, headers).Run();
  return index;
}

SectionIndex::~SectionIndex() = default;

std::string_view SectionIndex::KeyText(std::uint32_t offset) const {
  const char* stored = arena_.get() + offset;
  return {stored + kKeyHeader, static_cast<unsigned char>(stored[0])};
}

std::string_view SectionIndex::ValueText(std::uint32_t offset) const {
  const char* stored = arena_.get() + offset;
  const std::size_t keyLength = static_cast<unsigned char>(stored[0]);
  const std::size_t valueLength =
      static_cast<unsigned char>(stored[1]) | std::size_t{static_cast<unsigned char>(stored[2])} << 8;
  return {stored + kKeyHeader + keyLength, valueLength};
}

bool SectionIndex::SlotHolds(std::uint32_t offset, std::uint32_t begin, std::uint32_t end,
                             std::string_view key) const {
  return offset >= begin && offset < end && KeyText(offset) == key;
}

bool SectionIndex::EntrySlotHolds(const EntrySlot& slot, std::string_view name, std::uint64_t hash) const {
  return slot.tag == static_cast<std::uint32_t>(hash) && EntryName(slot.entry) == name;
}

std::uint32_t SectionIndex::FindEntry(std::string_view lowered) const {
  if (entrySlots_.empty()) return kNoEntry;
  const std::uint64_t hash = StringHash(lowered, 0);
  for (std::size_t slot = SlotOf(hash, entrySlots_.size()); entrySlots_[slot].entry != kNoEntry;
       slot = NextSlot(slot, entrySlots_.size())) {
    if (EntrySlotHolds(entrySlots_[slot], lowered, hash)) return entrySlots_[slot].entry;
  }
  return kNoEntry;
}

bool SectionIndex::HasSection(std::string_view name) const {
  char buffer[kMaxNameLength + 1];
  std::string_view lowered;
  return LowerQuery(name, buffer, lowered) && FindEntry(lowered) != kNoEntry;
}

std::optional<std::string_view> SectionIndex::Find(std::string_view section, std::string_view key) const {
  char sectionBuffer[kMaxNameLength + 1];
  char keyBuffer[kMaxNameLength + 1];
  std::string_view loweredSection;
  std::string_view loweredKey;
  if (!LowerQuery(section, sectionBuffer, loweredSection) || !LowerQuery(key, keyBuffer, loweredKey)) {
    return std::nullopt;
  }
  const std::uint32_t found = FindEntry(loweredSection);
  if (found == kNoEntry) return std::nullopt;
  const EntryRecord& entry = entries_[found];
  if (entry.keysBegin == entry.keysEnd) return std::nullopt;
  for (std::size_t slot = SlotOf(StringHash(loweredKey, entry.keysBegin), keySlots_.size());
       keySlots_[slot] != kEmptySlot; slot = NextSlot(slot, keySlots_.size())) {
    if (SlotHolds(keySlots_[slot], entry.keysBegin, entry.keysEnd, loweredKey)) return ValueText(keySlots_[slot]);
  }
  return std::nullopt;
}

bool SectionIndex::KeyCursor::Next(std::string_view& key, std::string_view& value) {
  if (at_ >= end_) return false;
  const std::size_t keyLength = static_cast<unsigned char>(at_[0]);
  const std::size_t valueLength =
      static_cast<unsigned char>(at_[1]) | std::size_t{static_cast<unsigned char>(at_[2])} << 8;
  key = std::string_view(at_ + kKeyHeader, keyLength);
  value = std::string_view(at_ + kKeyHeader + keyLength, valueLength);
  at_ += kKeyHeader + keyLength + valueLength;
  return true;
}

std::uint32_t SectionIndex::EntryCount() const {
  return entries_.empty() ? 1 : static_cast<std::uint32_t>(entries_.size());
}

bool SectionIndex::EntryHasName(std::uint32_t entry) const { return entry < entries_.size(); }

std::string_view SectionIndex::EntryName(std::uint32_t entry) const {
  if (!EntryHasName(entry)) return {};
  return {names_.data() + entries_[entry].nameOffset, entries_[entry].nameLength};
}

SectionIndex::KeyCursor SectionIndex::Keys(std::uint32_t entry) const {
  if (!EntryHasName(entry)) return KeyCursor(nullptr, nullptr);
  return KeyCursor(arena_.get() + entries_[entry].keysBegin, arena_.get() + entries_[entry].keysEnd);
}

std::uint32_t SectionIndex::KeyCount(std::uint32_t entry) const {
  KeyCursor cursor = Keys(entry);
  std::string_view key;
  std::string_view value;
  std::uint32_t count = 0;
  while (cursor.Next(key, value)) ++count;
  return count;
}

std::string_view SectionIndex::Key(std::uint32_t entry, std::uint32_t key) const {
  KeyCursor cursor = Keys(entry);
  std::string_view name;
  std::string_view value;
  for (std::uint32_t k = 0; k <= key && cursor.Next(name, value);) ++k;
  return name;
}

std::string_view SectionIndex::Value(std::uint32_t entry, std::uint32_t key) const {
  KeyCursor cursor = Keys(entry);
  std::string_view name;
  std::string_view value;
  for (std::uint32_t k = 0; k <= key && cursor.Next(name, value);) ++k;
  return value;
}

}  // namespace section_index
