// A unified diff of two texts, as `diff -u` writes one and `patch` reads
// it, to show an edit before (or as) it is saved.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_TEXT_DIFF_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_TEXT_DIFF_H_

#include <ostream>
#include <string>
#include <string_view>

namespace profilectl {

// Writes the diff that turns `before` into `after`, with three lines of
// context and both sides named `name`; nothing when the texts are equal.
// Lines end at LF, so a CR before it is part of the line; a last line
// without LF is followed by "\ No newline at end of file", so that patch
// gives back the bytes exactly. The diff is a shortest one when it needs
// at most a few thousand changed lines between the first and the last
// change; else that whole stretch is written as removed and added.
void WriteUnifiedDiff(std::string_view before, std::string_view after, const std::string& name, std::ostream& out);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_TEXT_DIFF_H_
