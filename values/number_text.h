// Number text: decimal numbers read the way C's atoi reads them, comma
// lists split the way strtok splits them with the delimiter ",", and
// numbers written as "%d" writes them.
//
// ReadNumber skips leading white space (space, tab, LF, VT, FF, CR), takes
// an optional sign and then decimal digits up to the first other character;
// without digits the number is 0. Unlike atoi it is defined for every
// input: a number outside the signed 32-bit range saturates to INT32_MIN or
// INT32_MAX.
#ifndef PROFILE_HANDLER_VALUES_NUMBER_TEXT_H_
#define PROFILE_HANDLER_VALUES_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace values {

std::int32_t ReadNumber(std::string_view text);

// The non-empty fields of a comma list, front to back: runs of commas
// count as one separator and commas at either end produce no field.
class CommaFields {
 public:
  explicit CommaFields(std::string_view list) : rest_(list) {}
  // Stores the next field in `field` and returns true, or returns false
  // when no field is left.
  bool Next(std::string_view& field);

 private:
  std::string_view rest_;
};

// Appends `value` in signed decimal.
void AppendNumber(std::string& text, std::int32_t value);

}  // namespace values

#endif  // PROFILE_HANDLER_VALUES_NUMBER_TEXT_H_
