/*
 * Creates and destroys handlers and carries out the changes of the text buffer that loading and
 * editing rest on. A change first brings the buffer and its length up to date, or finds them so,
 * and only then lets the header table work from them through View(). Along the way it advances the
 * text generation and tells the edit journal what moved, or that its record is lost. Growing the
 * buffer without changing its text tells none of them, since offsets into the text stay the same.
 */
#include "profile/profile_handler.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "index/edit_journal.h"
#include "index/section_index.h"
#include "platform/fault_injection.h"
#include "platform/huge_pages.h"
#include "text/header_table.h"
#include "text/key_search_cache.h"
#include "text/pending_lines.h"

namespace profile {

const ProfileHandlerInterface& InterfaceTable();  // plugin/interface_table.cpp

Handler* Handler::Create() {
  // A handler starts zeroed: calloc makes one, since every member is a
  // plain value, and a host's pointer to it points at its HostFields.
  static_assert(std::is_trivially_default_constructible_v<Handler> && std::is_trivially_destructible_v<Handler>);
  // Host pointers are cast to and from Handler, so the host fields must stand at offset 0.
  static_assert(std::is_standard_layout_v<Handler> && offsetof(Handler, fields_) == 0);
  auto* handler = static_cast<Handler*>(std::calloc(1, sizeof(Handler)));
  if (handler == nullptr) return nullptr;
  handler->headers_ = new (std::nothrow) text::HeaderTable();
  handler->pending_ = new (std::nothrow) text::PendingLines();
  handler->keySearches_ = new (std::nothrow) text::KeySearchCache();
  handler->journal_ = new (std::nothrow) section_index::EditJournal();
  // The four parts are tried together and checked once: deleting a null pointer does nothing, so
  // one cleanup serves whichever of them failed.
  if (handler->headers_ == nullptr || handler->pending_ == nullptr || handler->keySearches_ == nullptr ||
      handler->journal_ == nullptr) {
    delete handler->headers_;
    delete handler->pending_;
    delete handler->keySearches_;
    delete handler->journal_;
    std::free(handler);
    return nullptr;
  }
  handler->fields_.vtable = &InterfaceTable();
  return handler;
}

// The text goes before the handler's own memory, because finding the start of its allocation takes
// both the text pointer and the headroom.
void Handler::Destroy(Handler* handler) {
  if (handler == nullptr) return;
  handler->ClearIndex();
  handler->FreeTextAllocation();
  delete handler->headers_;
  delete handler->pending_;
  delete handler->keySearches_;
  delete handler->journal_;
  std::free(handler);
}

const char* Handler::IoPath() const {
#ifdef _WIN32
  return fields_.fileName;
#else
  return openPath_;
#endif
}

// Insertions near the front move the text pointer within its allocation, so free must get the
// pointer less the headroom. With a headroom of 200, the block begins 200 bytes before the text.
void Handler::FreeTextAllocation() {
  if (fields_.text != nullptr) std::free(fields_.text - textHeadroom_);
}

TextAllocation AllocateLoadedText(std::uint32_t length) {
  // An eighth of the text and a page: room for many edits of a large text
  // and for some of a small one.
  const std::uint64_t exact = std::uint64_t{length} + 1;
  // For a length of 8000 this asks for 8001 + 1000 + 4096 = 13097 bytes. The sum is made in 64
  // bits and capped, because capacities are kept in 32.
  const std::uint64_t roomy = std::min<std::uint64_t>(exact + length / 8 + 4096, 0xFFFFFFFFu);
  TextAllocation allocation{static_cast<char*>(platform::Allocate(static_cast<std::size_t>(roomy))),
                            static_cast<std::uint32_t>(roomy)};
  if (allocation.buffer == nullptr) {
    allocation = TextAllocation{static_cast<char*>(platform::Allocate(static_cast<std::size_t>(exact))),
                                static_cast<std::uint32_t>(exact)};
  }
  // The caller writes the text's bytes next.
  platform::AdviseHugePages(allocation.buffer, length);
  return allocation;
}

// Nothing here writes a NUL, so the buffer must already hold one at `length`, and `capacity` must
// count it. Lines still pending are dropped, since their positions belong to the old text.
void Handler::AdoptText(char* buffer, std::uint32_t length, std::uint32_t capacity) {
  indexCurrent_ = 0;
  journal_->MarkLost();
  NoteTextChanged();
  pending_->Clear();
  keySearches_->Clear();
  FreeTextAllocation();
  fields_.text = buffer;
  fields_.textLength = length;
  textCapacity_ = capacity;
  textHeadroom_ = 0;
  headers_->Rebuild(View());
}

void Handler::ReleaseText() {
  indexCurrent_ = 0;
  journal_->MarkLost();
  NoteTextChanged();
  pending_->Clear();
  keySearches_->Clear();
  FreeTextAllocation();
  fields_.text = nullptr;
  fields_.textLength = 0;
  textCapacity_ = 0;
  textHeadroom_ = 0;
  // Rebuilding from the now empty view drops the headers of the text just freed.
  headers_->Rebuild(View());
}

namespace {

// A buffer for at least `needed` bytes from the text on: half as large
// again as the old allocation when that is more, so that many insertions
// do not copy the text each time, with the spare room split between both
// ends, so that a later insertion moves only the shorter side of the text.
// Falls back to exactly `needed`; null when even that cannot be had.
struct Grown {
  char* allocation = nullptr;
  std::uint32_t headroom = 0;
  std::uint32_t capacity = 0;  // from allocation + headroom on
};

Grown AllocateGrown(std::uint64_t needed, std::uint64_t allocated) {
  // With 1000 bytes allocated and 1100 needed, the total is 1500: 200 go to the headroom and 1300
  // count as capacity.
  std::uint64_t total = std::min<std::uint64_t>(std::max<std::uint64_t>(needed, allocated + allocated / 2), 0xFFFFFFFFu);
  char* allocation = static_cast<char*>(platform::Allocate(static_cast<std::size_t>(total)));
  if (allocation == nullptr) {
    total = needed;
    allocation = static_cast<char*>(platform::Allocate(static_cast<std::size_t>(total)));
    if (allocation == nullptr) return {};
  }
  const auto headroom = static_cast<std::uint32_t>((total - needed) / 2);
  return Grown{allocation, headroom, static_cast<std::uint32_t>(total - headroom)};
}

}  // namespace

// `position` must not exceed the text length, and `piece` must not point into the text, whose
// bytes are moved or freed around the copy. An empty piece succeeds without counting as a change.
bool Handler::InsertText(std::uint32_t position, const char* piece, std::uint32_t pieceLength) {
  if (pieceLength == 0) return true;
  const std::uint64_t needed = std::uint64_t{fields_.textLength} + pieceLength + 1;
  if (needed > 0xFFFFFFFFu) return false;
  // In a text of 100 bytes, position 10 moves the 10 bytes before it, while position 50 takes the
  // tail branch. A null text has no headroom and no capacity, so it falls through to the new
  // allocation.
  if (pieceLength <= textHeadroom_ && position < fields_.textLength - position) {
    // The head is the shorter side: move it into the room before the text.
    std::memmove(fields_.text - pieceLength, fields_.text, position);
    fields_.text -= pieceLength;
    textHeadroom_ -= pieceLength;
    textCapacity_ += pieceLength;
    std::memcpy(fields_.text + position, piece, pieceLength);
  } else if (needed <= textCapacity_) {
    // The added 1 carries the NUL along with the tail.
    std::memmove(fields_.text + position + pieceLength, fields_.text + position, fields_.textLength - position + 1);
    std::memcpy(fields_.text + position, piece, pieceLength);
  } else {
    const Grown grown = AllocateGrown(needed, std::uint64_t{textHeadroom_} + textCapacity_);
    if (grown.allocation == nullptr) return false;
    char* moved = grown.allocation + grown.headroom;
    if (fields_.text != nullptr) std::memcpy(moved, fields_.text, position);
    std::memcpy(moved + position, piece, pieceLength);
    if (fields_.text != nullptr) {
      std::memcpy(moved + position + pieceLength, fields_.text + position, fields_.textLength - position);
    }
    moved[fields_.textLength + pieceLength] = '\0';
    // The old block is freed only after both halves are copied, so a failed allocation leaves the
    // text as it was.
    FreeTextAllocation();
    fields_.text = moved;
    textHeadroom_ = grown.headroom;
    textCapacity_ = grown.capacity;
  }
  fields_.textLength += pieceLength;
  indexCurrent_ = 0;
  journal_->NoteInsertion(position, pieceLength);
  NoteTextChanged();
  headers_->Update(View(), position, 0, pieceLength);
  return true;
}

// The range must lie inside the text, or the unsigned byte count below wraps. Erasing 4 bytes at 3
// from a text of 10 moves 4 bytes: the last three and the NUL. Capacity is kept for later
// insertions.
void Handler::EraseText(std::uint32_t position, std::uint32_t count) {
  if (count == 0) return;
  std::memmove(fields_.text + position, fields_.text + position + count, fields_.textLength - position - count + 1);
  fields_.textLength -= count;
  indexCurrent_ = 0;
  journal_->MarkLost();
  NoteTextChanged();
  headers_->Update(View(), position, count, 0);
}

// Success guarantees a text that is not null, even if it is empty. Growing moves the text, so
// pointers into it from before the call no longer hold.
bool Handler::ReserveBehind(std::uint64_t extra) {
  const std::uint64_t needed = std::uint64_t{fields_.textLength} + 1 + extra;
  if (needed <= textCapacity_) return true;
  if (needed > 0xFFFFFFFFu) return false;
  const Grown grown = AllocateGrown(needed, std::uint64_t{textHeadroom_} + textCapacity_);
  if (grown.allocation == nullptr) return false;
  char* moved = grown.allocation + grown.headroom;
  if (fields_.text != nullptr) {
    std::memcpy(moved, fields_.text, std::size_t{fields_.textLength} + 1);
  } else {
    moved[0] = '\0';
  }
  FreeTextAllocation();
  fields_.text = moved;
  textHeadroom_ = grown.headroom;
  textCapacity_ = grown.capacity;
  return true;
}

void Handler::PlacePendingLines() noexcept {
  if (pending_->Empty()) return;
  // Place gets the length without the pending bytes. The length is raised afterwards, and the
  // insertions are handed to the journal and the headers before Clear empties the list.
  pending_->Place(fields_.text, fields_.textLength);
  fields_.textLength += static_cast<std::uint32_t>(pending_->Bytes());
  NoteTextChanged();
  journal_->NoteInsertions(pending_->Insertions());
  headers_->NoteInsertions(pending_->Insertions());
  pending_->Clear();
  keySearches_->Clear();
}

// The caller has already written the bytes. The length stays the same, so the headers are told
// that `count` bytes replaced as many.
void Handler::NoteOverwrite(std::uint32_t position, std::uint32_t count) {
  if (count == 0) return;
  indexCurrent_ = 0;
  journal_->NoteOverwrite(position, count);
  NoteTextChanged();
  headers_->Update(View(), position, count, count);
}

}  // namespace profile
