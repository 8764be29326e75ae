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

// Hash of a lower-cased string, eight bytes at a time.
std::uint64_t StringHash(std::string_view text, std::uint64_t seed) {
  std::uint64_t hash = Mix(seed + text.size() * 0x9e3779b97f4a7c15u);
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    hash = Mix(hash ^ word) * 0x9e3779b97f4a7c15u;
  }
  if (at < text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, text.size() - at);
    hash = Mix(hash ^ word) * 0x9e3779b97f4a7c15u;
  }
  return Mix(hash);
}

// Maps a hash onto [0, size), size < 2^32, without a division.
std::size_t SlotOf(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>(((hash >> 32) * std::uint64_t{size}) >> 32);
}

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
    // Header names and key lines never overlap, and cleaning only
    // shortens, so the stored strings fit in the text's length.
    index_.arenaCapacity_ = std::size_t{text_.length} + 1;
    index_.arena_ = std::make_unique_for_overwrite<char[]>(index_.arenaCapacity_);
    index_.entries_.reserve(static_cast<std::size_t>(count));
    {
      std::unordered_map<std::uint32_t, std::uint32_t> listOfBody;  // body start -> key list
      std::int64_t runEnd = -1;  // offset behind the last '[' of the current run
      std::uint32_t close = 0;
      std::uint32_t segment = 0;  // arena offset of the run's lowered name bytes
      std::uint32_t runOpen = 0;
      for (std::int32_t i = 0; i < count; ++i) {
        const auto open = static_cast<std::uint32_t>(headers_.Position(text_, i));
        if (open != runEnd) {
          // A new run of '[': its headers share one ']' and one line.
          runOpen = open;
          close = open + 1 + profile::HeaderNameLength(text_, open);
          segment = StoreRunNames(open, close);
        }
        runEnd = open + 1;
        const std::uint32_t length = std::min<std::uint32_t>(close - open - 1, kMaxNameLength);
        const std::uint32_t nameOffset = segment + (open - runOpen);
        index_.entries_.push_back(EntryRecord{nameOffset, KeyListFor(nameOffset, length, listOfBody),
                                              static_cast<std::uint8_t>(length)});
      }
    }
    index_.listStarts_.push_back(index_.keyCount_);
    HashEntries();
    HashKeys();
  }

 private:
  // Stores the lowered bytes behind the run's first '[' as far as any of
  // its names, cut to kMaxNameLength, reaches; returns their offset.
  std::uint32_t StoreRunNames(std::uint32_t open, std::uint32_t close) {
    std::uint32_t runLength = 1;
    while (open + runLength < close && text_.data[open + runLength] == '[') ++runLength;
    const std::uint32_t end = std::min<std::uint32_t>(close, open + runLength + kMaxNameLength);
    char* stored = Reserve(end - open - 1);
    std::memcpy(stored, text_.data + open + 1, end - open - 1);
    LowerInPlace(stored, end - open - 1);
    return Commit(stored, end - open - 1);
  }

  // The key list of the first header whose whole name equals the cut one.
  std::uint32_t KeyListFor(std::uint32_t nameOffset, std::uint32_t length,
                           std::unordered_map<std::uint32_t, std::uint32_t>& listOfBody) {
    char name[kMaxNameLength + 1];
    std::memcpy(name, index_.arena_.get() + nameOffset, length);
    name[length] = '\0';
    const std::int64_t open = headers_.FindFirst(text_, name);
    if (open == profile::kNotFound) return kNoKeys;
    const std::uint32_t body = profile::BodyStart(text_, static_cast<std::uint32_t>(open) + 1 + length);
    const auto [found, added] = listOfBody.try_emplace(body, static_cast<std::uint32_t>(index_.listStarts_.size()));
    if (added) ReadKeyList(body);
    return found->second;
  }

  void ReadKeyList(std::uint32_t body) {
    index_.listStarts_.push_back(index_.keyCount_);
    profile::KeyLineReader reader(text_, body);
    profile::KeyLine line;
    while (reader.Next(line)) {
      char* key = Reserve(line.keyLength + line.valueLength);
      std::memcpy(key, text_.data + line.begin, line.keyLength);
      std::size_t keyLength = profile::CleanRange(key, line.keyLength, true, false);
      keyLength = std::min(keyLength, kMaxNameLength);
      LowerInPlace(key, keyLength);
      std::size_t valueLength = 0;
      if (line.hasEquals && line.valueLength < kValueBufferSize) {
        std::memcpy(key + keyLength, text_.data + line.valueBegin, line.valueLength);
        valueLength = profile::CleanRange(key + keyLength, line.valueLength, true, true);
      }
      AddKey(KeyRecord{Commit(key, keyLength + valueLength), static_cast<std::uint16_t>(valueLength),
                       static_cast<std::uint8_t>(keyLength)});
    }
  }

  void AddKey(const KeyRecord& record) {
    const std::uint32_t inChunk = index_.keyCount_ & ((1u << kChunkBits) - 1);
    if (inChunk == 0) index_.keyChunks_.push_back(std::make_unique_for_overwrite<KeyRecord[]>(1u << kChunkBits));
    index_.keyChunks_.back()[inChunk] = record;
    ++index_.keyCount_;
  }

  // Room for `length` bytes at the arena's end.
  char* Reserve(std::size_t length) {
    if (index_.arenaUsed_ + length > index_.arenaCapacity_) throw std::bad_alloc();  // cannot happen; see Run
    return index_.arena_.get() + index_.arenaUsed_;
  }
  std::uint32_t Commit(const char* stored, std::size_t length) {
    const auto offset = static_cast<std::uint32_t>(stored - index_.arena_.get());
    index_.arenaUsed_ = offset + length;
    return offset;
  }

  void HashEntries() {
    auto& slots = index_.entrySlots_;
    slots.assign(index_.entries_.size() * 2 + 1, kNoEntry);
    for (std::uint32_t entry = 0; entry < index_.entries_.size(); ++entry) {
      const std::string_view name = index_.EntryName(entry);
      std::size_t slot = SlotOf(StringHash(name, 0), slots.size());
      while (slots[slot] != kNoEntry && index_.EntryName(slots[slot]) != name) slot = (slot + 1) % slots.size();
      if (slots[slot] == kNoEntry) slots[slot] = entry;
    }
  }

  void HashKeys() {
    auto& slots = index_.keySlots_;
    slots.assign(std::size_t{index_.keyCount_} * 3 / 2 + 1, kNoEntry);
    for (std::uint32_t list = 0; list + 1 < index_.listStarts_.size(); ++list) {
      const std::uint32_t begin = index_.listStarts_[list];
      const std::uint32_t end = index_.listStarts_[list + 1];
      for (std::uint32_t record = begin; record < end; ++record) {
        const KeyRecord& key = index_.KeyAt(record);
        const std::string_view name = index_.ArenaText(key.offset, key.keyLength);
        std::size_t slot = SlotOf(StringHash(name, list + 1), slots.size());
        bool earlier = false;
        for (; slots[slot] != kNoEntry; slot = (slot + 1) % slots.size()) {
          const std::uint32_t held = slots[slot];
          if (held >= begin && held < end) {
            const KeyRecord& other = index_.KeyAt(held);
            if (index_.ArenaText(other.offset, other.keyLength) == name) {
              earlier = true;
              break;
            }
          }
        }
        if (!earlier) slots[slot] = record;
      }
    }
  }

  SectionIndex& index_;
  TextView text_;
  const profile::HeaderTable& headers_;
};

std::unique_ptr<SectionIndex> SectionIndex::Build(TextView text, const profile::HeaderTable& headers) {
  std::unique_ptr<SectionIndex> index(new SectionIndex());
  Builder(*index, text, headers).Run();
  return index;
}

SectionIndex::~SectionIndex() = default;

const SectionIndex::KeyRecord& SectionIndex::KeyAt(std::uint32_t record) const {
  return keyChunks_[record >> kChunkBits][record & ((1u << kChunkBits) - 1)];
}

std::uint32_t SectionIndex::ListBegin(std::uint32_t entry) const {
  const std::uint32_t list = entries_[entry].keyList;
  return list == kNoKeys ? 0 : listStarts_[list];
}

std::uint32_t SectionIndex::ListEnd(std::uint32_t entry) const {
  const std::uint32_t list = entries_[entry].keyList;
  return list == kNoKeys ? 0 : listStarts_[list + 1];
}

std::uint32_t SectionIndex::FindEntry(std::string_view lowered) const {
  if (entrySlots_.empty()) return kNoEntry;
  std::size_t slot = SlotOf(StringHash(lowered, 0), entrySlots_.size());
  for (; entrySlots_[slot] != kNoEntry; slot = (slot + 1) % entrySlots_.size()) {
    if (EntryName(entrySlots_[slot]) == lowered) return entrySlots_[slot];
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
  const std::uint32_t entry = FindEntry(loweredSection);
  if (entry == kNoEntry || entries_[entry].keyList == kNoKeys || keySlots_.empty()) return std::nullopt;
  const std::uint32_t list = entries_[entry].keyList;
  const std::uint32_t begin = ListBegin(entry);
  const std::uint32_t end = ListEnd(entry);
  std::size_t slot = SlotOf(StringHash(loweredKey, list + 1), keySlots_.size());
  for (; keySlots_[slot] != kNoEntry; slot = (slot + 1) % keySlots_.size()) {
    const std::uint32_t held = keySlots_[slot];
    if (held < begin || held >= end) continue;
    const KeyRecord& record = KeyAt(held);
    if (ArenaText(record.offset, record.keyLength) == loweredKey) {
      return ArenaText(record.offset + record.keyLength, record.valueLength);
    }
  }
  return std::nullopt;
}

std::uint32_t SectionIndex::EntryCount() const {
  return entries_.empty() ? 1 : static_cast<std::uint32_t>(entries_.size());
}

bool SectionIndex::EntryHasName(std::uint32_t entry) const { return entry < entries_.size(); }

std::string_view SectionIndex::EntryName(std::uint32_t entry) const {
  if (!EntryHasName(entry)) return {};
  return ArenaText(entries_[entry].nameOffset, entries_[entry].nameLength);
}

std::uint32_t SectionIndex::KeyCount(std::uint32_t entry) const {
  return entry < entries_.size() ? ListEnd(entry) - ListBegin(entry) : 0;
}

std::string_view SectionIndex::Key(std::uint32_t entry, std::uint32_t key) const {
  const KeyRecord& record = KeyAt(ListBegin(entry) + key);
  return ArenaText(record.offset, record.keyLength);
}

std::string_view SectionIndex::Value(std::uint32_t entry, std::uint32_t key) const {
  const KeyRecord& record = KeyAt(ListBegin(entry) + key);
  return ArenaText(record.offset + record.keyLength, record.valueLength);
}

}  // namespace section_index
