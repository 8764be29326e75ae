// What tests reach inside a handler made in the test program where no
// sequence of operations can: the text buffer changes at any position,
// the header table they keep current, and one state of the enciphered
// flag. Everything else goes through the interface table or the
// inspectors of TestHandler.
#ifndef PROFILE_HANDLER_TESTS_SUPPORT_HANDLER_INTERNALS_H_
#define PROFILE_HANDLER_TESTS_SUPPORT_HANDLER_INTERNALS_H_

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "profile/profile_handler.h"
#include "support/test_handler.h"
#include "text/header_table.h"

namespace testing_support {

class HandlerInternals {
 public:
  // The edits place pending key lines first, as every operation that
  // changes the text does.
  static bool InsertText(const TestHandler& handle, std::uint32_t position, std::string_view piece) {
    return Of(handle).InsertText(position, piece.data(), static_cast<std::uint32_t>(piece.size()));
  }
  static void EraseText(const TestHandler& handle, std::uint32_t position, std::uint32_t count) {
    Of(handle).EraseText(position, count);
  }
  // Writes piece over the bytes from position on, which must exist.
  static void OverwriteText(const TestHandler& handle, std::uint32_t position, std::string_view piece) {
    profile::Handler& handler = Of(handle);
    std::copy(piece.begin(), piece.end(), handler.fields_.text + position);
    handler.NoteOverwrite(position, static_cast<std::uint32_t>(piece.size()));
  }
  static const text::HeaderTable& Headers(const TestHandler& handle) { return *Of(handle).headers_; }

  // Marks the opened file as enciphered, so that Save enciphers the text
  // under the key-table entry the file's name chooses. Operations never
  // reach this for a name whose entry is missing: a successful Open sets
  // the flag from the file it read, which under such a name is plain, and
  // a failed one leaves no file to save to.
  static void MarkEnciphered(const TestHandler& handle) { Of(handle).fields_.encrypted = 1; }

 private:
  static profile::Handler& Of(const TestHandler& handle) {
    handle.handler();  // refuses a handler the loaded module made, and places the pending lines
    return *profile::FromHost(handle.host());
  }
};

}  // namespace testing_support

#endif  // PROFILE_HANDLER_TESTS_SUPPORT_HANDLER_INTERNALS_H_
