// Handler: one profile text in memory and the operations on it.
//
// The object a host holds. It begins with the fields of HostFields, whose
// first points to the interface table (plugin/interface_table.cpp); the
// table's entries call the public methods below and keep every exception
// inside the module. A handler is used by one thread at a time; separate
// handlers share only the read-only key table.
//
// Invariants: while the text (fields_.text) is not null it holds at least
// textLength + 1 bytes (textCapacity_ in all) and text[textLength] ==
// '\0'; the allocation starts textHeadroom_ bytes before it. When it is
// null, textLength and textHeadroom_ are 0 and every operation treats the
// text as empty. `headers_` always describes the current text, through
// every load and edit; fields_.sections is the index as of the last
// rebuild or update, and `journal_` holds the changes of the text since.
//
// Key lines that SetString adds to existing sections, and the tails of
// values it makes longer, may wait in `pending_` (see PendingLines)
// instead of going into the text at once; the text and `headers_` then
// describe the text without them. Every
// operation that reads the text or changes it otherwise places them first
// (PlacePendingLines): the interface table does so for the scanning
// operations and GetText, the other operations do it themselves.
#ifndef PROFILE_HANDLER_PROFILE_PROFILE_HANDLER_H_
#define PROFILE_HANDLER_PROFILE_PROFILE_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "text/text_view.h"
#include <profile_handler.h>

namespace section_index {
class EditJournal;
class SectionIndex;
}
namespace testing_support {
class HandlerInternals;
}
namespace text {
class HeaderTable;
class KeySearchCache;
class PendingLines;
}  // namespace text

namespace profile {

// A malloc'ed buffer for a loaded text of `length` bytes and its NUL,
// with room behind it for the edits that usually follow a load, so that
// the first of them does not copy the whole text into a larger buffer
// (pages of that room that are never written take no memory). Falls back
// to exactly length + 1 bytes; a null buffer when even that cannot be had.
struct TextAllocation {
  char* buffer;
  std::uint32_t capacity;
};
TextAllocation AllocateLoadedText(std::uint32_t length);

// fileName and openPath hold the longest path Open takes and a NUL.
constexpr std::uint32_t kMaxPath = PROFILE_MAX_PATH_LENGTH + 1;

// The fields at the start of every handler, which a host's layout
// knowledge may rely on, in this order.
struct HostFields {
  const ProfileHandlerInterface* vtable;  // the interface table
  char fileName[kMaxPath];                // path last given to Open, lower-cased; chooses the passphrase
  char* text;                             // the profile text, plain; owned
  std::uint32_t textLength;               // bytes in use, the NUL not counted
  std::uint8_t dirty;                     // 1 when edited since the last load or save
  std::uint8_t encrypted;                 // 1 when the file was enciphered when loaded
  section_index::SectionIndex* sections;  // index as of the last rebuild, or null; owned
};

static_assert(std::is_standard_layout_v<HostFields>);
static_assert(offsetof(HostFields, vtable) == 0);
#if defined(_WIN32) && !defined(_WIN64)
// Where hosts of the 32-bit DLL find them.
static_assert(offsetof(HostFields, fileName) == 4 && offsetof(HostFields, text) == 264 &&
              offsetof(HostFields, textLength) == 268 && offsetof(HostFields, dirty) == 272 &&
              offsetof(HostFields, encrypted) == 273 && offsetof(HostFields, sections) == 276);
#endif

class Handler {
 public:
  // Lifecycle. Create returns a handler holding no text and no file, or
  // null when memory is exhausted; Destroy accepts null.
  static Handler* Create();
  static void Destroy(Handler* handler);

  // Inspectors: the state as it is, key lines still pending not placed.
  text::TextView View() const { return text::TextView{fields_.text, fields_.textLength}; }
  bool HoldsText() const { return fields_.text != nullptr; }
  bool IsDirty() const { return fields_.dirty != 0; }
  bool IsEncrypted() const { return fields_.encrypted != 0; }
  // The path last given to Open, lower-cased; empty when none fitted.
  const char* FileName() const { return fields_.fileName; }
  // The index as of the last rebuild, or null.
  const section_index::SectionIndex* Index() const { return fields_.sections; }
  // Bytes allocated for the text from its start on, its NUL included.
  std::uint32_t TextCapacity() const { return textCapacity_; }
  // The path files are read from and written to: the path as given on
  // POSIX, where names are case-sensitive; fileName on Windows.
  const char* IoPath() const;

  // The operations below do what the interface table's entries of the same
  // names promise (include/profile_handler.h); the table refuses the null
  // pointers first and keeps exceptions inside the module.

  // Loading and saving (profile/loading.cpp).
  std::int32_t Open(const char* path);
  std::int32_t OpenMemory(const void* data, std::uint32_t length, const char* passphrase);
  bool Save();

  // Scanning the current text (profile/scanning_operations.cpp). They read
  // the text without the pending key lines; the interface table places
  // those first.
  const char* FindSection(const char* name) const;
  const char* FindNextSection(const char* prefix, const char* from) const;
  std::int32_t GetSectionCount() const;
  bool GetSectionName(std::int32_t index, char* out, std::int32_t outSize) const;
  bool GetKeyAt(const char* section, std::int32_t index, char* outKey, std::int32_t keySize, char* outValue,
                std::int32_t valueSize) const;
  // Where the value of `key` begins in the body that starts at `from`, as
  // DeleteKey and SetString find a key's line; null when there is none.
  const char* FindKeyValue(const char* key, const char* from) const;

  // The section index (profile/indexing.cpp).
  bool GetString(const char* section, const char* key, char* out, std::int32_t outSize) const;
  bool HasSection(const char* section) const;
  // Reload and Save build the index again only when the text changed since
  // it was built: the same text gives the same index.
  std::int32_t Reload();

  // Editing (profile/editing.cpp).
  bool SetString(const char* section, const char* key, const char* value);
  bool DeleteSection(const char* name);
  bool DeleteKey(const char* section, const char* key);

  // Puts every pending key line into the text (profile/profile_handler.cpp).
  // Never fails: their room is reserved when they are added.
  void PlacePendingLines() noexcept;

 private:
  // Reaches the text buffer changes and the enciphered flag for tests.
  friend class testing_support::HandlerInternals;

  // The section index (profile/indexing.cpp). RebuildIndex places the
  // pending lines and builds the index from the text; when memory runs out
  // it throws std::bad_alloc and keeps the old index.
  std::int32_t RebuildIndex();
  // What Save and Reload do when the text changed since the index was
  // built: the index is updated from the journal of the changes where the
  // update can follow them, else rebuilt (throwing as RebuildIndex does).
  std::int32_t RefreshIndex();
  bool IndexDescribesText() const { return fields_.sections != nullptr && indexCurrent_ != 0; }
  void ClearIndex();

  // Editing (profile/editing.cpp). Keeps a key line for `position` in
  // `pending_` (which holds fewer than the most lines that may wait), with
  // its room reserved; false (nothing changed) when memory runs out.
  bool AddLineLater(std::uint32_t position, std::string_view line);
  // Whether FindKeyValueIn of `key` from `bodyStart`, which read the text
  // up to `readTo` without what is pending, answers as it would with that
  // placed: the tails it read across hold no '=', and every line it read
  // across waits at the body start itself and holds no match. Throws
  // std::bad_alloc when memory runs out.
  bool SearchSawPlacedText(std::uint32_t bodyStart, const char* key, std::uint32_t readTo) const;
  // Whether the rest of `value` beyond the old value's bytes in the text,
  // [valueStart, lineEnd), may wait as a tail: it changes no header, since
  // it holds no ']' or its line does not begin with '['.
  bool TailMayWait(std::uint32_t valueStart, std::uint32_t lineEnd, const char* value) const;
  // Writes `value` over the value at `valueStart`, which runs to its line
  // end `lineEnd` and on into the tail waiting there. A longer value's
  // rest becomes that tail, or, unless `tailMayWait`, goes into the text at
  // once (nothing may be pending then). False (nothing changed) when
  // memory runs out.
  bool OverwriteValue(std::uint32_t valueStart, std::uint32_t lineEnd, const char* value, bool tailMayWait);
  // Inserts a piece of any length into the text; false, with the text
  // unchanged, when it cannot be had.
  bool InsertPiece(std::uint32_t position, std::string_view piece);

  // Content protection (profile/stored_form.cpp). DecodeStoredBytes
  // deciphers the bytes Open read in place when the file stores them
  // enciphered, and then sets fields_.encrypted; false when the file needs
  // a key-table entry that is not configured (the bytes are then left as
  // read). EncodeForSave returns a malloc'ed enciphered copy of
  // textLength + 1 bytes, or null when the entry is missing or memory is
  // exhausted.
  bool DecodeStoredBytes(char* bytes, std::uint32_t length);
  char* EncodeForSave() const;

  // Text buffer changes (profile/profile_handler.cpp). Each keeps the
  // invariants and brings `headers_` up to date.
  // Takes ownership of a malloc'ed buffer; releases the old text.
  void AdoptText(char* buffer, std::uint32_t length, std::uint32_t capacity);
  void ReleaseText();
  // Inserts piece at position, moving the shorter side of the text when
  // spare room allows; false (text unchanged) when memory runs out.
  bool InsertText(std::uint32_t position, const char* piece, std::uint32_t pieceLength);
  void EraseText(std::uint32_t position, std::uint32_t count);
  // Makes room for `extra` more bytes behind the text's NUL; false (text
  // unchanged) when memory runs out.
  bool ReserveBehind(std::uint64_t extra);
  // Tells `headers_` that bytes [position, position + count) changed in place.
  void NoteOverwrite(std::uint32_t position, std::uint32_t count);
  // Frees the text's allocation; leaves the fields to the caller.
  void FreeTextAllocation();
  // Called by every change of the text's bytes or length: answers kept for
  // the text as it was no longer hold.
  void NoteTextChanged() { ++textGeneration_; }

  // Where the last GetKeyAt that found a line stopped, so that reading the
  // same line again or the next one continues there instead of reading the
  // body from its start. It holds while textGeneration_ is `generation`.
  struct KeyCursor {
    std::uint64_t generation;
    std::uint32_t body;       // offset of the body start the section name resolved to
    std::uint32_t lineBegin;  // offset of key line `index` of that body
    std::int32_t index;
    std::uint8_t held;        // 1 once a GetKeyAt found a line
  };

  // Created zeroed (Create), so every member starts as 0 or null.
  HostFields fields_;                // first: a host's pointer points at it
  char openPath_[kMaxPath];          // the path exactly as given to Open; empty when none
  std::uint32_t textCapacity_;       // bytes allocated for the text, from fields_.text on
  std::uint32_t textHeadroom_;       // spare bytes allocated before fields_.text
  text::HeaderTable* headers_;       // where the section headers of the text stand; owned
  text::PendingLines* pending_;      // key lines and value tails not yet placed in the text; owned
  text::KeySearchCache* keySearches_;  // SetString's searches of large bodies; owned
  section_index::EditJournal* journal_;  // the text's changes since the index was built; owned
  std::uint64_t textGeneration_;     // counts the changes of the text (NoteTextChanged)
  mutable KeyCursor keyCursor_;      // GetKeyAt's last stop
  std::uint8_t indexCurrent_;        // 1 while fields_.sections was built from the text as it is now
  std::uint8_t openFailed_;          // 1 from a failed Open until one succeeds: there is no file to save to
};

// The handler behind a host's pointer, and back.
inline Handler* FromHost(::ProfileHandler* host) { return reinterpret_cast<Handler*>(host); }
inline ::ProfileHandler* ToHost(Handler* handler) { return reinterpret_cast<::ProfileHandler*>(handler); }

}  // namespace profile

#endif  // PROFILE_HANDLER_PROFILE_PROFILE_HANDLER_H_
