#include "profile/profile_handler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "index/section_index.h"
#include "platform/fault_injection.h"
#include "text/header_table.h"
#include "text/pending_lines.h"

namespace profile {

const ProfileHandlerInterface& InterfaceTable();  // plugin/interface_table.cpp

Handler* Handler::Create() {
  auto* handler = static_cast<Handler*>(std::calloc(1, sizeof(Handler)));
  if (handler == nullptr) return nullptr;
  handler->headers = new (std::nothrow) text::HeaderTable();
  handler->pending = new (std::nothrow) text::PendingLines();
  if (handler->headers == nullptr || handler->pending == nullptr) {
    delete handler->headers;
    delete handler->pending;
    std::free(handler);
    return nullptr;
  }
  handler->vtable = &InterfaceTable();
  return handler;
}

void Handler::Destroy(Handler* handler) {
  if (handler == nullptr) return;
  handler->ClearIndex();
  handler->FreeTextAllocation();
  delete handler->headers;
  delete handler->pending;
  std::free(handler);
}

const char* Handler::IoPath() const {
#ifdef _WIN32
  return fileName;
#else
  return openPath;
#endif
}

void Handler::FreeTextAllocation() {
  if (text != nullptr) std::free(text - textHeadroom);
}

void Handler::AdoptText(char* buffer, std::uint32_t length, std::uint32_t capacity) {
  indexCurrent = 0;
  pending->Clear();
  FreeTextAllocation();
  text = buffer;
  textLength = length;
  textCapacity = capacity;
  textHeadroom = 0;
  headers->Rebuild(View());
}

void Handler::ReleaseText() {
  indexCurrent = 0;
  pending->Clear();
  FreeTextAllocation();
  text = nullptr;
  textLength = 0;
  textCapacity = 0;
  textHeadroom = 0;
  headers->Rebuild(View());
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

bool Handler::InsertText(std::uint32_t position, const char* piece, std::uint32_t pieceLength) {
  if (pieceLength == 0) return true;
  const std::uint64_t needed = std::uint64_t{textLength} + pieceLength + 1;
  if (needed > 0xFFFFFFFFu) return false;
  if (pieceLength <= textHeadroom && position < textLength - position) {
    // The head is the shorter side: move it into the room before the text.
    std::memmove(text - pieceLength, text, position);
    text -= pieceLength;
    textHeadroom -= pieceLength;
    textCapacity += pieceLength;
    std::memcpy(text + position, piece, pieceLength);
  } else if (needed <= textCapacity) {
    std::memmove(text + position + pieceLength, text + position, textLength - position + 1);
    std::memcpy(text + position, piece, pieceLength);
  } else {
    const Grown grown = AllocateGrown(needed, std::uint64_t{textHeadroom} + textCapacity);
    if (grown.allocation == nullptr) return false;
    char* moved = grown.allocation + grown.headroom;
    if (text != nullptr) std::memcpy(moved, text, position);
    std::memcpy(moved + position, piece, pieceLength);
    if (text != nullptr) std::memcpy(moved + position + pieceLength, text + position, textLength - position);
    moved[textLength + pieceLength] = '\0';
    FreeTextAllocation();
    text = moved;
    textHeadroom = grown.headroom;
    textCapacity = grown.capacity;
  }
  textLength += pieceLength;
  indexCurrent = 0;
  headers->Update(View(), position, 0, pieceLength);
  return true;
}

void Handler::EraseText(std::uint32_t position, std::uint32_t count) {
  if (count == 0) return;
  std::memmove(text + position, text + position + count, textLength - position - count + 1);
  textLength -= count;
  indexCurrent = 0;
  headers->Update(View(), position, count, 0);
}

bool Handler::ReserveBehind(std::uint64_t extra) {
  const std::uint64_t needed = std::uint64_t{textLength} + 1 + extra;
  if (needed <= textCapacity) return true;
  if (needed > 0xFFFFFFFFu) return false;
  const Grown grown = AllocateGrown(needed, std::uint64_t{textHeadroom} + textCapacity);
  if (grown.allocation == nullptr) return false;
  char* moved = grown.allocation + grown.headroom;
  if (text != nullptr) {
    std::memcpy(moved, text, std::size_t{textLength} + 1);
  } else {
    moved[0] = '\0';
  }
  FreeTextAllocation();
  text = moved;
  textHeadroom = grown.headroom;
  textCapacity = grown.capacity;
  return true;
}

void Handler::PlacePendingLines() noexcept {
  if (pending->Empty()) return;
  pending->Place(text, textLength);
  textLength += static_cast<std::uint32_t>(pending->Bytes());
  headers->NoteInsertions(pending->Insertions());
  pending->Clear();
}

void Handler::NoteOverwrite(std::uint32_t position, std::uint32_t count) {
  if (count == 0) return;
  indexCurrent = 0;
  headers->Update(View(), position, count, count);
}

void Handler::RescanHeaders() {
  indexCurrent = 0;
  headers->Rebuild(View());
}

}  // namespace profile
