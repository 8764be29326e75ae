#include "profile/profile_handler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "index/section_index.h"
#include "profile/header_table.h"

namespace profile {

const ProfileHandlerInterface& InterfaceTable();  // plugin/interface_table.cpp

ProfileHandler* ProfileHandler::Create() {
  auto* handler = static_cast<ProfileHandler*>(std::calloc(1, sizeof(ProfileHandler)));
  if (handler == nullptr) return nullptr;
  handler->headers = new (std::nothrow) HeaderTable();
  if (handler->headers == nullptr) {
    std::free(handler);
    return nullptr;
  }
  handler->vtable = &InterfaceTable();
  return handler;
}

void ProfileHandler::Destroy(ProfileHandler* handler) {
  if (handler == nullptr) return;
  handler->ClearIndex();
  handler->FreeTextAllocation();
  delete handler->headers;
  std::free(handler);
}

const char* ProfileHandler::IoPath() const {
#ifdef _WIN32
  return fileName;
#else
  return openPath;
#endif
}

void ProfileHandler::FreeTextAllocation() {
  if (text != nullptr) std::free(text - textHeadroom);
}

void ProfileHandler::AdoptText(char* buffer, std::uint32_t length, std::uint32_t capacity) {
  FreeTextAllocation();
  text = buffer;
  textLength = length;
  textCapacity = capacity;
  textHeadroom = 0;
  headers->Rebuild(View());
}

void ProfileHandler::ReleaseText() {
  FreeTextAllocation();
  text = nullptr;
  textLength = 0;
  textCapacity = 0;
  textHeadroom = 0;
  headers->Rebuild(View());
}

bool ProfileHandler::InsertText(std::uint32_t position, const char* piece, std::uint32_t pieceLength) {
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
    // Grow geometrically so that many insertions do not copy the text each
    // time, and split the spare room between both ends, so that a later
    // insertion moves only the shorter side of the text.
    const std::uint64_t allocated = std::uint64_t{textHeadroom} + textCapacity;
    std::uint64_t total = std::min<std::uint64_t>(std::max<std::uint64_t>(needed, allocated + allocated / 2), 0xFFFFFFFFu);
    char* grown = static_cast<char*>(std::malloc(static_cast<std::size_t>(total)));
    if (grown == nullptr) {
      total = needed;
      grown = static_cast<char*>(std::malloc(static_cast<std::size_t>(total)));
      if (grown == nullptr) return false;
    }
    const auto headroom = static_cast<std::uint32_t>((total - needed) / 2);
    char* moved = grown + headroom;
    if (text != nullptr) std::memcpy(moved, text, position);
    std::memcpy(moved + position, piece, pieceLength);
    if (text != nullptr) std::memcpy(moved + position + pieceLength, text + position, textLength - position);
    moved[textLength + pieceLength] = '\0';
    FreeTextAllocation();
    text = moved;
    textHeadroom = headroom;
    textCapacity = static_cast<std::uint32_t>(total - headroom);
  }
  textLength += pieceLength;
  headers->Update(View(), position, 0, pieceLength);
  return true;
}

void ProfileHandler::EraseText(std::uint32_t position, std::uint32_t count) {
  if (count == 0) return;
  std::memmove(text + position, text + position + count, textLength - position - count + 1);
  textLength -= count;
  headers->Update(View(), position, count, 0);
}

void ProfileHandler::NoteOverwrite(std::uint32_t position, std::uint32_t count) {
  if (count != 0) headers->Update(View(), position, count, count);
}

void ProfileHandler::RescanHeaders() { headers->Rebuild(View()); }

}  // namespace profile
