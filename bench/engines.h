// The engines the benchmark compares: the module, called through its
// exports and interface table as a host calls it, and the INI readers a
// user would pick instead, each called the way its documentation and its
// users' code show.
#ifndef PROFILE_HANDLER_BENCH_ENGINES_H_
#define PROFILE_HANDLER_BENCH_ENGINES_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class Engine {
 public:
  virtual ~Engine() = default;

  // Loads a text held in memory (NUL-terminated behind its size) to a
  // state that answers lookups; false when the engine refuses it.
  virtual bool LoadText(const std::string& text) = 0;
  // Loads a file, as the engine's users load one.
  virtual bool LoadFile(const char* path) = 0;

  // The name under which the engine reports the key whose line holds
  // `rawKey` before its '=' (indentation and spaces included).
  virtual std::string KeyName(std::string_view rawKey) const = 0;
  // Whether the key is there; the engine copies the value out when its
  // users get one that way.
  virtual bool Lookup(const char* section, const char* key) = 0;
  // The value, for checks outside the timed loops.
  virtual std::optional<std::string> Value(const char* section, const char* key) = 0;
  // Reads every key of the section by its place, first to last, where the
  // engine offers that (the module's GetKeyAt); returns how many it read.
  virtual std::size_t EnumerateByPlace(const char* /*section*/) { return 0; }

  // Editing, for engines that can write a file back. OpenForEditing loads
  // the file that Save then replaces.
  virtual bool CanEdit() const { return false; }
  virtual bool OpenForEditing(const char* /*path*/) { return false; }
  virtual bool Set(const char* /*section*/, const char* /*key*/, const char* /*value*/) { return false; }
  // Writes the file and flushes it to disk.
  virtual bool Save() { return false; }
  // Makes the edits visible to lookups; true when the engine needs such a
  // step at all.
  virtual bool NeedsRefresh() const { return false; }
  virtual bool Refresh() { return true; }
};

// The engines' names, the module first.
const std::vector<std::string>& EngineNames();
// A fresh engine of that name, or null.
std::unique_ptr<Engine> MakeEngine(std::string_view name);
// Whether the engine reads the copy of a text with '#' comments.
bool WantsHashComments(std::string_view name);

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_ENGINES_H_
