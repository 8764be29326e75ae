// A read-only view of a profile text: `length` bytes, then a NUL byte.
#ifndef PROFILE_HANDLER_TEXT_TEXT_VIEW_H_
#define PROFILE_HANDLER_TEXT_TEXT_VIEW_H_

#include <cstdint>

namespace text {

// data is null when no text is held; length is then 0. Otherwise
// data[length] == '\0', and bytes before it may themselves be NUL.
struct TextView {
  const char* data = nullptr;
  std::uint32_t length = 0;

  bool empty() const { return length == 0; }
  const char* end() const { return data + length; }
};

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_TEXT_VIEW_H_
