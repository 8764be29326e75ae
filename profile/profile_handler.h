// Handler: one profile text in memory and the operations on it.
//
// The object a host holds. Its first field points to the interface table
// (plugin/interface_table.cpp), whose entries call the methods below and
// keep every exception inside the module. A handler is used by one thread
// at a time; separate handlers share only the read-only key table.
//
// Invariants: while `text` is not null it holds at least textLength + 1
// bytes (textCapacity in all) and text[textLength] == '\0'; the allocation
// starts textHeadroom bytes before it. When it is null, textLength and
// textHeadroom are 0 and every operation treats the text as empty.
// `headers` always describes the current text, through every load and
// edit; `sections` is the index as of the last rebuild.
//
// Key lines that SetString adds to existing sections may wait in
// `pending` (see PendingLines) instead of going into the text at once; the
// text and `headers` then describe the text without them. Every operation
// that reads the text or changes it otherwise places them first
// (PlacePendingLines): the interface table does so for the scanning
// operations and GetText, the other operations do it themselves.
#ifndef PROFILE_HANDLER_PROFILE_PROFILE_HANDLER_H_
#define PROFILE_HANDLER_PROFILE_PROFILE_HANDLER_H_

#include <cstdint>
#include <string_view>

#include "text/text_view.h"
#include <profile_handler.h>

namespace section_index {
class SectionIndex;
}
namespace text {
class HeaderTable;
class PendingLines;
}  // namespace text

namespace profile {


// fileName and openPath hold a path of at most 259 characters and a NUL.
constexpr std::uint32_t kMaxPath = 260;

struct Handler {
  // Fields a host's layout knowledge may rely on, in this order.
  const ProfileHandlerInterface* vtable;
  char fileName[kMaxPath];       // path last given to Open, lower-cased; chooses the passphrase
  char* text;                    // the profile text, plain; owned
  std::uint32_t textLength;      // bytes in use, the NUL not counted
  std::uint8_t dirty;            // 1 when edited since the last load or save
  std::uint8_t encrypted;        // 1 when the file was enciphered when loaded
  section_index::SectionIndex* sections; // index as of the last rebuild, or null; owned

  // Fields of this implementation.
  char openPath[kMaxPath];       // the path exactly as given to Open; empty when none
  std::uint32_t textCapacity;    // bytes allocated for text, from `text` on
  std::uint32_t textHeadroom;    // spare bytes allocated before `text`
  text::HeaderTable* headers;          // where the section headers of `text` stand; owned
  text::PendingLines* pending;         // key lines not yet placed in `text`; owned
  std::uint8_t indexCurrent;     // 1 while `sections` was built from the text as it is now
  std::uint8_t openFailed;       // 1 from a failed Open until one succeeds: there is no file to save to

  // Lifecycle. Create returns null when memory is exhausted.
  static Handler* Create();
  static void Destroy(Handler* handler);

  // Inspectors: the state as it is, key lines still pending not placed.
  text::TextView View() const { return text::TextView{text, textLength}; }
  bool HoldsText() const { return text != nullptr; }
  bool IsDirty() const { return dirty != 0; }
  bool IsEncrypted() const { return encrypted != 0; }
  // The path last given to Open, lower-cased; empty when none fitted.
  const char* FileName() const { return fileName; }
  // The index as of the last rebuild, or null.
  const section_index::SectionIndex* Index() const { return sections; }
  // Bytes allocated for the text from its start on, its NUL included.
  std::uint32_t TextCapacity() const { return textCapacity; }
  // The path files are read from and written to: the path as given on
  // POSIX, where names are case-sensitive; fileName on Windows.
  const char* IoPath() const;

  // Loading and saving (profile/loading.cpp).
  std::int32_t Open(const char* path);
  std::int32_t OpenMemory(const void* data, std::uint32_t length, const char* passphrase);
  bool Save();
  bool ReadWholeFile();

  // Scanning the current text (profile/scanning_operations.cpp).
  const char* FindSection(const char* name) const;
  const char* FindNextSection(const char* prefix, const char* from) const;
  std::int32_t GetSectionCount() const;
  bool GetSectionName(std::int32_t index, char* out, std::int32_t outSize) const;
  bool GetKeyAt(const char* section, std::int32_t index, char* outKey, std::int32_t keySize, char* outValue,
                std::int32_t valueSize) const;
  const char* FindKeyValue(const char* key, const char* from) const;

  // The section index (profile/indexing.cpp).
  bool GetString(const char* section, const char* key, char* out, std::int32_t outSize) const;
  bool HasSection(const char* section) const;
  // Reload and Save build the index again only when the text changed since
  // it was built: the same text gives the same index.
  std::int32_t Reload();
  std::int32_t RebuildIndex();
  bool IndexDescribesText() const { return sections != nullptr && indexCurrent != 0; }
  void ClearIndex();

  // Editing (profile/editing.cpp).
  bool SetString(const char* section, const char* key, const char* value);
  bool DeleteSection(const char* name);
  bool DeleteKey(const char* section, const char* key);
  // Keeps a key line for `position` in `pending` (which holds fewer than
  // the most lines that may wait), with its room reserved; false (nothing
  // changed) when memory runs out.
  bool AddLineLater(std::uint32_t position, std::string_view line);

  // Content protection (profile/stored_form.cpp). DecodeLoadedText returns
  // false when the file needs a key-table entry that is not configured;
  // the text is then left as read. EncodeForSave returns a malloc'ed
  // enciphered copy of textLength + 1 bytes, or null when the entry is
  // missing or memory is exhausted.
  bool DecodeLoadedText();
  char* EncodeForSave() const;

  // Text buffer changes (profile/profile_handler.cpp). Each keeps the
  // invariants and brings `headers` up to date.
  // Takes ownership of a malloc'ed buffer; releases the old text.
  void AdoptText(char* buffer, std::uint32_t length, std::uint32_t capacity);
  void ReleaseText();
  // Inserts piece at position, moving the shorter side of the text when
  // spare room allows; false (text unchanged) when memory runs out.
  bool InsertText(std::uint32_t position, const char* piece, std::uint32_t pieceLength);
  void EraseText(std::uint32_t position, std::uint32_t count);
  // Puts every pending key line into the text. Never fails: their room
  // is reserved when they are added.
  void PlacePendingLines() noexcept;
  // Makes room for `extra` more bytes behind the text's NUL; false (text
  // unchanged) when memory runs out.
  bool ReserveBehind(std::uint64_t extra);
  // Tells `headers` that bytes [position, position + count) changed in place.
  void NoteOverwrite(std::uint32_t position, std::uint32_t count);
  // Rebuilds `headers` from the whole text (after a decipher in place).
  void RescanHeaders();
  // Frees the text's allocation; leaves the fields to the caller.
  void FreeTextAllocation();
};

// The handler behind a host's pointer, and back.
inline Handler* FromHost(::ProfileHandler* host) { return reinterpret_cast<Handler*>(host); }
inline ::ProfileHandler* ToHost(Handler* handler) { return reinterpret_cast<::ProfileHandler*>(handler); }

}  // namespace profile

#endif  // PROFILE_HANDLER_PROFILE_PROFILE_HANDLER_H_
