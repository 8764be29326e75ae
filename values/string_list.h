// The items of a string list value: fields split at commas that stand
// outside double quotes.
//
// A quote flag flips at every double quote and is never reset between
// items; a comma with the flag off ends an item and is dropped. The last
// character always stays in the item it falls into, so a list ending in a
// comma outside quotes keeps that comma and ends with an empty item. Each
// item then loses one leading double quote, one trailing double quote (if
// it is still longer than one character) and its trailing spaces; leading
// spaces stay. Items keep their whole length.
#ifndef PROFILE_HANDLER_VALUES_STRING_LIST_H_
#define PROFILE_HANDLER_VALUES_STRING_LIST_H_

#include <string>
#include <string_view>
#include <vector>

namespace values {

// One plus the number of commas outside quotes; text must not be empty.
std::size_t CountStringListItems(std::string_view text);
// Exactly CountStringListItems(text) items; text must not be empty.
std::vector<std::string> SplitStringList(std::string_view text);

}  // namespace values

#endif  // PROFILE_HANDLER_VALUES_STRING_LIST_H_
