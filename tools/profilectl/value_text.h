// Value text as the command line gives and receives it: the typed values
// that `set` writes, the test that `get` applies before trusting a typed
// getter, and the checks that keep an edit from breaking the profile's
// lines or storing something that reads back differently.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_VALUE_TEXT_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_VALUE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <profile_handler.h>

namespace profilectl {

// A whole decimal integer in the signed 32-bit range, spaces around allowed.
std::optional<std::int32_t> ParseInt(std::string_view text);

// Comma-separated whole integers; the empty text is the empty list. Empty
// fields and anything that is not an integer make it fail.
std::optional<std::vector<std::int32_t>> ParseInts(std::string_view text);

// The fields of a comma list as the module splits it: empty ones dropped.
std::vector<std::string_view> ListFields(std::string_view text);

// True when the module reads a number from the start of text: white space,
// a sign, then at least one digit (what follows the digits is ignored).
bool ReadsAsNumber(std::string_view text);

// True when a and b differ at most in the case of ASCII letters.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// Why the key could not be given this value so that it reads back as
// given, or an empty string when it can.
std::string EditProblem(std::string_view section, std::string_view key, std::string_view value);

// The value text that reads back as `cleaned`: each ';' written as "\;",
// and the whole enclosed in double quotes when it begins or ends with a
// space or begins and ends with a double quote (a lone '"' included),
// which reading would drop. EditProblem still refuses line breaks and
// lengths that do not fit.
std::string EncodedValue(std::string_view cleaned);

// The longest value the getters of single numbers (int, rect, point,
// colour) read.
constexpr std::size_t kLongestSingleValue = PROFILE_MAX_SINGLE_VALUE_LENGTH;

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_VALUE_TEXT_H_
