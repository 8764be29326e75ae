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
// Storage is compact: all strings in one arena, fixed-size records of
// offsets and lengths, and open-addressing hashes from a lower-cased
// section name to its first entry and from (key list, key) to the first
// key of that name, so lookups do not depend on the number of entries.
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

  // Enumeration, in text order. There is always at least one entry.
  std::uint32_t EntryCount() const;
  // False only for the placeholder entry of a text without headers.
  bool EntryHasName(std::uint32_t entry) const;
  std::string_view EntryName(std::uint32_t entry) const;
  std::uint32_t KeyCount(std::uint32_t entry) const;
  std::string_view Key(std::uint32_t entry, std::uint32_t key) const;
  std::string_view Value(std::uint32_t entry, std::uint32_t key) const;

  ~SectionIndex();

 private:
  struct KeyRecord {
    std::uint32_t offset;       // key bytes, then value bytes, in the arena
    std::uint16_t valueLength;
    std::uint8_t keyLength;
  };
  struct EntryRecord {
    std::uint32_t nameOffset;
    std::uint32_t keyList;      // kNoKeys when no header has the cut name
    std::uint8_t nameLength;
  };
  class Builder;

  SectionIndex() = default;
  const KeyRecord& KeyAt(std::uint32_t record) const;
  // Records [first, end) of entry's key list.
  std::uint32_t ListBegin(std::uint32_t entry) const;
  std::uint32_t ListEnd(std::uint32_t entry) const;
  std::string_view ArenaText(std::uint32_t offset, std::uint32_t length) const {
    return {arena_.get() + offset, length};
  }
  // The first entry with the lower-cased name, or kNoEntry.
  std::uint32_t FindEntry(std::string_view lowered) const;

  static constexpr std::uint32_t kNoKeys = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  static constexpr std::uint32_t kChunkBits = 14;

  std::unique_ptr<char[]> arena_;
  std::size_t arenaUsed_ = 0;
  std::size_t arenaCapacity_ = 0;
  std::vector<EntryRecord> entries_;               // empty for the placeholder
  std::vector<std::uint32_t> listStarts_;          // list L: records [starts[L], starts[L + 1])
  std::vector<std::unique_ptr<KeyRecord[]>> keyChunks_;  // 2^kChunkBits records each
  std::uint32_t keyCount_ = 0;
  std::vector<std::uint32_t> entrySlots_;          // entry index, or kNoEntry
  std::vector<std::uint32_t> keySlots_;            // record index, or kNoEntry
};

}  // namespace section_index

#endif  // PROFILE_HANDLER_INDEX_SECTION_INDEX_H_
