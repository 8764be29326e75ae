// Reading a whole input that is not a profile file on disk: standard
// input ("-") or a document file, up to a bound, so that an endless or
// huge stream fails with a clear error before it fills the memory.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_BOUNDED_INPUT_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_BOUNDED_INPUT_H_

#include <cstddef>
#include <string>

namespace profilectl {

// The most bytes read from standard input or a document: 64 MiB.
constexpr std::size_t kLongestInput = std::size_t{64} << 20;

// The source's name in messages: "standard input" for "-", else the path.
std::string InputName(const std::string& source);

// Every byte of the source ("-" for standard input). Throws ToolError:
// not found for a missing file; usage or I/O for one that cannot be
// read, and for more than kLongestInput bytes.
std::string ReadBoundedInput(const std::string& source);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_BOUNDED_INPUT_H_
