// A handler made inside the test program, optionally holding a text given
// in memory. Its operations are called through the interface table, as a
// host calls them; its fields can be inspected directly, through handler(),
// which first places the key lines still pending, as GetText does.
#ifndef PROFILE_HANDLER_TESTS_SUPPORT_LOADED_PROFILE_H_
#define PROFILE_HANDLER_TESTS_SUPPORT_LOADED_PROFILE_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "profile/profile_handler.h"

namespace testing_support {

class LoadedProfile {
 public:
  // A handler that holds no text.
  LoadedProfile() : handler_(profile::Handler::Create()) {
    if (handler_ == nullptr) throw std::bad_alloc();
  }
  // A handler that holds `text`, loaded with OpenMemory (index built).
  explicit LoadedProfile(std::string_view text) : LoadedProfile() {
    (*this)->OpenMemory(host(), text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
  }
  ~LoadedProfile() { profile::Handler::Destroy(handler_); }
  LoadedProfile(const LoadedProfile&) = delete;
  LoadedProfile& operator=(const LoadedProfile&) = delete;

  ::ProfileHandler* host() const { return profile::ToHost(handler_); }
  const ProfileHandlerInterface* operator->() const { return handler_->vtable; }
  profile::Handler& handler() const {
    handler_->PlacePendingLines();
    return *handler_;
  }
  // The whole text, NUL bytes included, as GetText shows it.
  std::string Text() const {
    const char* text = (*this)->GetText(host());
    return text == nullptr ? std::string() : std::string(text, handler_->textLength);
  }
  bool Dirty() const { return handler_->dirty != 0; }
  // The value GetString reports from the index, or "<missing>".
  std::string Indexed(const char* section, const char* key) const {
    char out[4096];
    return (*this)->GetString(host(), section, key, out, sizeof out) ? std::string(out) : std::string("<missing>");
  }

 private:
  profile::Handler* handler_;
};

}  // namespace testing_support

#endif  // PROFILE_HANDLER_TESTS_SUPPORT_LOADED_PROFILE_H_
