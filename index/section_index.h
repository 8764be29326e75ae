// SectionIndex: a snapshot of every section with its keys and cleaned values.
//
// Built in one pass over a text from its header table, it holds exactly
// what the enumeration GetSectionCount / GetSectionName / GetKeyAt and
// CleanValue report: one entry per counted header in text order (a single
// placeholder entry without a name when there are none); names and keys
// cut to 255 characters and lower-cased (A-Z onto a-z); each entry holds
// the keys of the first header whose name equals its (cut) name; values
// cleaned with comment and quote stripping, or empty for a key line
// without '=' or with a raw value of 2048 characters or more.
//
// Storage is compact: keys and values in one arena with their lengths,
// section names in another, small fixed-size records, and open-addressing
// hashes from a lower-cased section name to its first entry and from
// (key list, key) straight to the first key of that name in the arena, so
// lookups do not depend on the number of entries and touch little memory.
// The index never refers to the text it was built from.
#ifndef PROFILE_HANDLER_INDEX_SECTION_INDEX_H_
#define PROFILE_HANDLER_INDEX_SECTION_INDEX_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "profile/text_view.h"

namespace profile {
class HeaderTable;
}

namespace section_index {

// Names, keys and lookups are bounded by this many characters.
constexpr std::size_t kMaxNameLength = 255;
// Values of this many raw characters or more are stored empty.
constexpr std::size_t kValueBufferSize = 2048;

class SectionIndex {
 public:
  // Builds the index of `text`, which `headers` describes. Throws
  // std::bad_alloc when memory runs out.
  static std::unique_ptr<SectionIndex> Build(profile::TextView text, const profile::HeaderTable& headers);

  // Lookups. Names are compared without regard to ASCII case; a name or
  // key longer than kMaxNameLength never matches.
  bool HasSection(std::string_view name) const;
  // The value of the first key `key` in the first entry named `section`.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

  // Walks the keys of one entry in text order.
  class KeyCursor {
   public:
    bool Next(std::string_view& key, std::string_view& value);

   private:
    friend class SectionIndex;
    KeyCursor(const char* at, const char* end) : at_(at), end_(end) {}
    const char* at_;
    const char* end_;
  };

  // Enumeration, in text order. There is always at least one entry.
  std::uint32_t EntryCount() const;
  // False only for the placeholder entry of a text without headers.
  bool EntryHasName(std::uint32_t entry) const;
  std::string_view EntryName(std::uint32_t entry) const;
  std::uint32_t KeyCount(std::uint32_t entry) const;
  KeyCursor Keys(std::uint32_t entry) const;
  // Key and value number `key` (< KeyCount) of an entry; these walk the
  // entry's keys from its first, so a cursor suits a whole walk better.
  std::string_view Key(std::uint32_t entry, std::uint32_t key) const;
  std::string_view Value(std::uint32_t entry, std::uint32_t key) const;

  ~SectionIndex();

 private:
  // Each key is stored in the arena as its length (one byte), its value's
  // length (two bytes, low first), the key and the value. The keys of one
  // list lie together, in text order.
  static constexpr std::size_t kKeyHeader = 3;
  struct EntryRecord {
    std::uint32_t nameOffset;  // in names_
    std::uint32_t keysBegin;   // arena offsets of its first key and behind its last;
    std::uint32_t keysEnd;     // equal when no header has the cut name or it has no keys
    std::uint8_t nameLength;
  };
  // An entry and more bits of its name's hash, so that most probes are
  // settled without reading the entry.
  struct EntrySlot {
    std::uint32_t entry;
    std::uint32_t tag;
  };
  class Builder;

  SectionIndex() = default;
  std::string_view KeyText(std::uint32_t offset) const;
  std::string_view ValueText(std::uint32_t offset) const;
  // Whether the key at arena `offset` is `key` among the keys stored in
  // [begin, end). Keys of other lists are told apart by their place alone.
  bool SlotHolds(std::uint32_t offset, std::uint32_t begin, std::uint32_t end, std::string_view key) const;
  bool EntrySlotHolds(const EntrySlot& slot, std::string_view name, std::uint64_t hash) const;
  // The first entry with the lower-cased name, or kNoEntry.
  std::uint32_t FindEntry(std::string_view lowered) const;

  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

  std::unique_ptr<char[]> arena_;
  std::size_t arenaUsed_ = 0;
  std::size_t arenaCapacity_ = 0;
  std::vector<char> names_;                 // lower-cased header names, run by run
  std::vector<EntryRecord> entries_;        // empty for the placeholder
  std::vector<EntrySlot> entrySlots_;       // first entry of each name, or kNoEntry
  // Arena offset of the first key of each (key list, key); a list is
  // hashed by where it begins.
  std::vector<std::uint32_t> keySlots_;
};

}  // namespace section_index

#endif  // PROFILE_HANDLER_INDEX_SECTION_INDEX_H_
