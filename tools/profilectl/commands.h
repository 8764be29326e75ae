// The profilectl commands. Each loads one profile through the module,
// writes its answer to `out` and throws ToolError when it fails; the
// editing commands save, and a file they could not save stays as it was.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_COMMANDS_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_COMMANDS_H_

#include <optional>
#include <ostream>
#include <string>

#include "profile_module.h"

namespace profilectl {

// What `get --as` and `set --as` read or write. Only string, int, rect,
// point and ints can be written.
enum class ValueType { kString, kInt, kRect, kPoint, kColor, kInts, kStrings };

class Commands {
 public:
  Commands(const ProfileModule& module, std::ostream& out) : module_(module), out_(out) {}

  void Cat(const std::string& path) const;
  void Info(const std::string& path) const;
  void Sections(const std::string& path) const;
  void Keys(const std::string& path, const std::string& section) const;
  void Get(const std::string& path, const std::string& section, const std::string& key, ValueType as) const;
  void Set(const std::string& path, const std::string& section, const std::string& key, const std::string& value,
           ValueType as) const;
  void Delete(const std::string& path, const std::string& section, const std::optional<std::string>& key) const;
  void ExportJson(const std::string& path) const;

 private:
  const ProfileModule& module_;
  std::ostream& out_;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_COMMANDS_H_
