// SectionIndex: a snapshot of every section with its keys and cleaned values.
//
// Built in one pass over a text from its header table, it holds exactly
// what the enumeration GetSectionCount / GetSectionName / GetKeyAt and
// CleanValue report: one entry per counted header in text order (a single
// placeholder entry without a name when there are none); names and keys
// cut to kMaxNameLength characters and lower-cased (A-Z onto a-z); each entry holds
// the keys of the first header whose name equals its (cut) name; values
// cleaned with comment and quote stripping, or empty for a key line
// without '=' or with a raw value of kValueBufferSize characters or more.
//
// Storage is compact and shaped for lookups: each key's record (its list,
// key and value) sits in a 128-byte bucket chosen by hashing the section
// name and the key, so a lookup usually reads one bucket, whose two cache
// lines are fetched at once while the section name is being looked up.
// Records too long for a bucket, and later keys of a name already present
// in their list (which lookups never return), live in a side arena.
// Lookups do not depend on the number of sections or keys. The index never
// refers to the text it was built from.
//
// Limits: bucket and arena offsets are 31 bits, so a text whose records
// need more than 2 GiB cannot be indexed (Build throws std::bad_alloc).
#ifndef PROFILE_HANDLER_INDEX_SECTION_INDEX_H_
#define PROFILE_HANDLER_INDEX_SECTION_INDEX_H_

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "index/edit_journal.h"
#include "text/text_view.h"
#include <profile_handler.h>

namespace text {
class HeaderTable;
}

namespace section_index {

// Names, keys and lookups are bounded by this many characters.
constexpr std::size_t kMaxNameLength = PROFILE_MAX_NAME_LENGTH;
static_assert(kMaxNameLength <= UINT8_MAX, "entries store a name's length in one byte");
// Values of this many raw characters or more are stored empty.
constexpr std::size_t kValueBufferSize = PROFILE_MAX_VALUE_LENGTH + 1;

class SectionIndex {
 public:
  // Builds the index of `text`, which `headers` describes. Throws
  // std::bad_alloc when memory runs out.
  static std::unique_ptr<SectionIndex> Build(text::TextView text, const text::HeaderTable& headers);
  // Brings the index up to date with `text`, which `headers` describes,
  // when `journal` tells how the text it was built from became `text` and
  // the edits are of kinds an update follows (values set on key lines, key
  // lines added to bodies, sections added behind the last one); the index
  // then equals Build(text, headers) in every answer (section_index_update.inc).
  // False, or std::bad_alloc thrown, when it could not: the index may then
  // hold part of the update and must be replaced by a build.
  bool Update(text::TextView text, const text::HeaderTable& headers, const EditJournal& journal);

  // Lookups, of NUL-terminated names. Names are compared without regard to
  // ASCII case; a name or key longer than kMaxNameLength never matches.
  bool HasSection(const char* name) const;
  // The value of the first key `key` in the first entry named `section`.
  std::optional<std::string_view> Find(const char* section, const char* key) const;

  // Walks the keys of one entry in text order.
  class KeyCursor {
   public:
    bool Next(std::string_view& key, std::string_view& value);

   private:
    friend class SectionIndex;
    KeyCursor(const SectionIndex& index, std::uint32_t at, std::uint32_t end) : index_(index), at_(at), end_(end) {}
    const SectionIndex& index_;
    std::uint32_t at_;
    std::uint32_t end_;
  };

  // Enumeration, in text order. There is always at least one entry.
  std::uint32_t EntryCount() const;
  // False only for the placeholder entry of a text without headers.
  bool EntryHasName(std::uint32_t entry) const;
  std::string_view EntryName(std::uint32_t entry) const;
  std::uint32_t KeyCount(std::uint32_t entry) const;
  KeyCursor Keys(std::uint32_t entry) const;
  // Key and value number `key` (< KeyCount) of an entry.
  std::string_view Key(std::uint32_t entry, std::uint32_t key) const;
  std::string_view Value(std::uint32_t entry, std::uint32_t key) const;

  ~SectionIndex();

 private:
  class Builder;
  class Arena;
  class BucketTable;
  class Locations;
  struct Record;

  // One per header: 8 bytes, since a text of many small sections holds
  // one for every 50 bytes or so.
  struct EntryRecord {
    std::uint32_t nameOffset;   // in names_
    std::uint32_t list : 24;    // kNoList when no header has the cut name
    std::uint32_t nameLength : 8;
  };
  static_assert(sizeof(EntryRecord) == 8);
  // Lists are read one after the other, each appending its keys to
  // *locations_, so a list's keys end where the next list's begin.
  struct ListRecord {
    std::uint32_t firstKey;  // its keys in *locations_: [firstKey, ListEnd)
    std::uint32_t entry;     // the entry that read it, whose name its keys are hashed under
  };
  static_assert(sizeof(ListRecord) == 8);
  // The first entry of a name, as lookups need it, in 12 bytes: 16 more
  // bits of the name's hash, so that nearly every probe is settled without
  // reading the name, and the entry's list, so that a lookup reads no entry
  // record.
  struct EntrySlot {
    std::uint32_t list;        // kNoList when no header has the cut name
    std::uint32_t nameOffset;  // in names_
    std::uint16_t tag;
    std::uint8_t nameLength;
    bool used : 1;
    // Whether the name is the one the list was hashed under; a list
    // shared by headers of other names ("[[a]") is hashed once.
    bool hashedByName : 1;
    bool cut : 1;  // whether the entry's header name was longer than kMaxNameLength
  };
  static_assert(sizeof(EntrySlot) == 12);

  SectionIndex();
  // The update (section_index_update.inc): planned without a change, then
  // applied.
  struct Revision;
  bool PlanUpdate(text::TextView text, const text::HeaderTable& headers, const std::vector<EditJournal::Span>& spans,
                  Revision& revision) const;
  // The list read from the body of old header `header` (its '[' at
  // `open`), kUnreadBody when no list reads it, or kNoList when the update
  // leaves it to a build.
  std::uint32_t ListReadFrom(text::TextView text, std::uint32_t header, std::uint32_t open) const;
  // Plans the changes of `list`, read from the body of the header at
  // `open` that ends by `regionEnd` (the next header or the text's end),
  // from the lines that spans [first, last) touch.
  bool PlanBody(text::TextView text, std::uint32_t open, std::uint32_t regionEnd, std::uint32_t list,
                const std::vector<EditJournal::Span>& spans, std::size_t first, std::size_t last,
                Revision& revision) const;
  bool ApplyUpdate(text::TextView text, Revision& revision);
  // Moves the bucket records into a larger table.
  void GrowBuckets();
  static constexpr std::uint32_t kUnreadBody = 0xFFFFFFFEu;

  std::string_view ListName(std::uint32_t list) const;
  std::uint32_t ListEnd(std::uint32_t list) const;
  // The record at a location of locations_ (or of a bucket stub).
  Record RecordAt(std::uint32_t location) const;
  // The record of `key` in `list` in bucket `index`, with a stub followed
  // to the arena, or null.
  const char* FindInBucket(std::size_t index, std::uint32_t list, std::string_view key) const;
  // The first record of `key` in `list`, searched from the bucket that
  // `hash` selects, or null.
  const char* FindInList(std::uint32_t list, std::string_view key, std::uint64_t hash) const;
  bool EntrySlotHolds(const EntrySlot& slot, std::string_view name, std::uint64_t hash) const;
  // The slot of the first entry with the lower-cased name (of hash
  // `hash`), or null.
  const EntrySlot* FindFirstEntry(std::string_view lowered, std::uint64_t hash) const;

  // List numbers are 24 bits, as in the records; this one is none.
  static constexpr std::uint32_t kNoList = 0xFFFFFFu;

  std::unique_ptr<BucketTable> buckets_;
  std::unique_ptr<Arena> arena_;            // records that stay out of the buckets
  std::unique_ptr<Locations> locations_;    // every key's record, list by list in text order
  std::vector<char> names_;                 // lower-cased header names, run by run
  std::vector<EntryRecord> entries_;        // empty for the placeholder
  std::vector<ListRecord> lists_;
  std::vector<EntrySlot> entrySlots_;       // first entry of each name, or unused
};

}  // namespace section_index

#endif  // PROFILE_HANDLER_INDEX_SECTION_INDEX_H_
