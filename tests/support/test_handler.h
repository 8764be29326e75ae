// The one way tests hold a handler: TestHandler owns it and destroys it
// when it goes, also when an assertion ends the test early. It is made in
// the test program, whose internals are linked in, or by a module loaded
// through a ModuleHost. Operations go through the interface table, as a
// host calls them:
//
//     TestHandler h("[S]\r\nk=1\r\n");
//     h->SetString(h.host(), "S", "k", "2");
//
// A handler made in the test program also answers the inspectors, which
// first place the key lines still pending, as GetText does.
#ifndef PROFILE_HANDLER_TESTS_SUPPORT_TEST_HANDLER_H_
#define PROFILE_HANDLER_TESTS_SUPPORT_TEST_HANDLER_H_

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "profile/profile_handler.h"
#include "support/test_support.h"

namespace testing_support {

class TestHandler {
 public:
  // A handler of the test program that holds no text.
  TestHandler() : host_(profile::ToHost(profile::Handler::Create())), destroy_(&DestroyInProcess), inProcess_(true) {
    if (host_ == nullptr) throw std::bad_alloc();
  }
  // A handler of the test program that holds `text`, loaded with
  // OpenMemory (index built).
  explicit TestHandler(std::string_view text) : TestHandler() {
    (*this)->OpenMemory(host_, text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
  }
  // A handler that the loaded module made; only the interface reaches it.
  explicit TestHandler(const ModuleHost& module) : destroy_(module.killInterface), inProcess_(false) {
    if (!module.queryVorlaInterface(ObjectTypeProfile, &host_) || host_ == nullptr) {
      throw std::runtime_error("cannot create a handler");
    }
  }
  ~TestHandler() { Kill(); }
  TestHandler(TestHandler&& other) noexcept
      : host_(std::exchange(other.host_, nullptr)), destroy_(other.destroy_), inProcess_(other.inProcess_) {}
  TestHandler(const TestHandler&) = delete;
  TestHandler& operator=(const TestHandler&) = delete;
  TestHandler& operator=(TestHandler&&) = delete;

  // The pointer a host holds; null once Kill has run.
  ::ProfileHandler* host() const { return host_; }
  const ProfileHandlerInterface* operator->() const { return host_->vtable; }
  // Destroys the handler now, as KillInterface does, and returns what that
  // returned; 1 when there is none left to destroy.
  ProfileTruth Kill() { return host_ == nullptr ? 1 : destroy_(ObjectTypeProfile, std::exchange(host_, nullptr)); }

  // Inspectors of a handler made in the test program.
  const profile::Handler& handler() const {
    if (!inProcess_) throw std::logic_error("a handler the loaded module made cannot be inspected");
    (*this)->GetText(host_);  // places the pending key lines
    return *profile::FromHost(host_);
  }
  text::TextView View() const { return handler().View(); }
  // The whole text, NUL bytes included; empty when none is held.
  std::string Text() const {
    const text::TextView view = View();
    return view.data == nullptr ? std::string() : std::string(view.data, view.length);
  }
  bool HoldsText() const { return handler().HoldsText(); }
  bool Dirty() const { return handler().IsDirty(); }
  bool Encrypted() const { return handler().IsEncrypted(); }

  // The value GetString reports from the index, or "<missing>".
  std::string Indexed(const char* section, const char* key) const {
    char out[4096];
    return (*this)->GetString(host_, section, key, out, sizeof out) ? std::string(out) : std::string("<missing>");
  }

 private:
  static ProfileTruth DestroyInProcess(std::int32_t, ::ProfileHandler* host) {
    profile::Handler::Destroy(profile::FromHost(host));
    return 1;
  }

  ::ProfileHandler* host_ = nullptr;
  KillInterfaceFn destroy_;
  bool inProcess_;
};

// Makes the handler hold `text` and be dirty, as an edit leaves it, with
// the file it saves to and its enciphered state kept: loads `text` and a
// header of its own behind it with OpenMemory (which rebuilds the index)
// and deletes that section. `text` must be empty or end in CR, LF or NUL,
// so that the header begins a line.
inline void HoldAsEdited(const TestHandler& handler, const std::string& text) {
  static constexpr char kName[] = "held as edited";
  const std::string loaded = text + "[" + kName + "]";
  handler->OpenMemory(handler.host(), loaded.data(), static_cast<std::uint32_t>(loaded.size()), nullptr);
  if (handler->DeleteSection(handler.host(), kName) != 1 || handler.Text() != text) {
    throw std::logic_error("HoldAsEdited needs a text that is empty or ends in a line break");
  }
}

// HoldAsEdited with `piece` behind the text held now.
inline void AppendAsEdited(const TestHandler& handler, const std::string& piece) {
  HoldAsEdited(handler, handler.Text() + piece);
}

}  // namespace testing_support

#endif  // PROFILE_HANDLER_TESTS_SUPPORT_TEST_HANDLER_H_
