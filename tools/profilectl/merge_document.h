// The keys that `merge` sets, read from a document: a JSON object of
// sections, or an INI text as the module reads a profile.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_MERGE_DOCUMENT_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_MERGE_DOCUMENT_H_

#include <string>
#include <vector>

#include "profile_module.h"

namespace profilectl {

// One key to set, with the value it is to read back as (cleaned).
struct MergeItem {
  std::string section;
  std::string key;
  std::string value;
};

// kSniff takes a document whose first byte other than white space is '{'
// for JSON, any other for INI. A UTF-8 byte-order mark in front is dropped.
enum class DocumentFormat { kSniff, kIni, kJson };

// The items of the document `bytes`, named `name` in messages, in
// document order; items of one section and key (ASCII letters compared
// without case) are one, in the place of the first, with the value of the
// last. JSON: {"section": {"key": value}} with string values, numbers (as
// written) and booleans (1 and 0). INI: what lookups see in it, loaded as
// a plain profile, the first section and key of a name winning. Throws
// ToolError (usage or I/O) naming the document for binary data, malformed
// JSON, a JSON value of another kind, an INI key line outside any
// section, a value longer than lookups return, and any item that could
// not be written to read back as it is (EditProblem).
std::vector<MergeItem> ReadMergeDocument(const ProfileModule& module, const std::string& name, std::string bytes,
                                         DocumentFormat format);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_MERGE_DOCUMENT_H_
