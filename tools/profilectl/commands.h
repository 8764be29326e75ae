// The profilectl commands. Each loads one profile through the module (a
// read also from standard input, named "-"), writes its answer to `out`
// and throws ToolError when it fails; warnings go to `warn`. The editing
// commands save, and a file they could not save stays as it was.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_COMMANDS_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_COMMANDS_H_

#include <optional>
#include <ostream>
#include <string>

#include "export_formats.h"
#include "merge_document.h"
#include "profile_file.h"
#include "profile_module.h"
#include "tool_error.h"

namespace profilectl {

// What `get --as` and `set --as` read or write. Only string, int, rect,
// point and ints can be written.
enum class ValueType { kString, kInt, kRect, kPoint, kColor, kInts, kStrings };

// How an editing command goes about its edit.
struct EditOptions {
  bool create = false;  // create a missing file, plain and empty, first
  bool dryRun = false;  // do everything but create and save
  bool diff = false;    // write a unified diff of the text before and after
};

class Commands {
 public:
  Commands(const ProfileModule& module, std::ostream& out, Warn warn)
      : module_(module), out_(out), warn_(std::move(warn)) {}

  void Cat(const std::string& path) const;
  void Info(const std::string& path, bool json) const;
  void Sections(const std::string& path, bool json) const;
  void Keys(const std::string& path, const std::string& section, bool json) const;
  void Get(const std::string& path, const std::string& section, const std::string& key, ValueType as) const;
  void Export(const std::string& path, ExportFormat format, const std::optional<std::string>& output) const;

  void Set(const std::string& path, const std::string& section, const std::string& key, const std::string& value,
           ValueType as, const EditOptions& options) const;
  void Delete(const std::string& path, const std::string& section, const std::optional<std::string>& key,
              const EditOptions& options) const;
  // Sets every key of the document `source` ("-": standard input) in one
  // load and save; refuses the whole document, writing nothing, when one
  // of its keys cannot be set.
  void Merge(const std::string& path, const std::string& source, DocumentFormat format,
             const EditOptions& options) const;

 private:
  // The profile at path, or on standard input for "-".
  ProfileFile Load(const std::string& path, Access access) const;
  ProfileFile LoadForEdit(const std::string& path, const EditOptions& options) const;
  // Saves unless it is a dry run, then writes the diff if asked.
  void FinishEdit(const ProfileFile& profile, const std::string& before, const EditOptions& options) const;

  const ProfileModule& module_;
  std::ostream& out_;
  Warn warn_;
};

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_COMMANDS_H_
