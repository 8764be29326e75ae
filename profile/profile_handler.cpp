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
  std::free(handler->text);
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

void ProfileHandler::AdoptText(char* buffer, std::uint32_t length, std::uint32_t capacity) {
  std::free(text);
  text = buffer;
  textLength = length;
  textCapacity = capacity;
  headers->Rebuild(View());
}

void ProfileHandler::ReleaseText() {
  std::free(text);
  text = nullptr;
  textLength = 0;
  textCapacity = 0;
  headers->Rebuild(View());
}

bool ProfileHandler::InsertText(std::uint32_t position, const char* piece, std::uint32_t pieceLength) {
  if (pieceLength == 0) return true;
  const std::uint64_t needed = std::uint64_t{textLength} + pieceLength + 1;
  if (needed > 0xFFFFFFFFu) return false;
  if (needed <= textCapacity) {
    std::memmove(text + position + pieceLength, text + position, textLength - position + 1);
    std::memcpy(text + position, piece, pieceLength);
  } else {
    // Grow geometrically so that many insertions do not copy the text each time.
    std::uint64_t capacity = std::max<std::uint64_t>(needed, std::uint64_t{textCapacity} + textCapacity / 2);
    capacity = std::min<std::uint64_t>(capacity, 0xFFFFFFFFu);
    char* grown = static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity)));
    if (grown == nullptr) {
      capacity = needed;
      grown = static_cast<char*>(std::malloc(static_cast<std::size_t>(capacity)));
      if (grown == nullptr) return false;
    }
    if (text != nullptr) std::memcpy(grown, text, position);
    std::memcpy(grown + position, piece, pieceLength);
    if (text != nullptr) std::memcpy(grown + position + pieceLength, text + position, textLength - position);
    grown[textLength + pieceLength] = '\0';
    std::free(text);
    text = grown;
    textCapacity = static_cast<std::uint32_t>(capacity);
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
