// PendingLines: key lines added to a text but not yet placed in it.
//
// Adding a line in the middle of a large text moves everything behind it.
// A handler therefore keeps the lines that SetString adds to existing
// sections here and places them all in one pass over the text, when the
// text is next read or changed some other way. Each line is kept with the
// offset of the text byte it goes before; offsets are distinct, and the
// lines are kept in offset order.
//
// Place needs room for every pending byte behind the text's NUL, which the
// caller reserves before each Add, so placing never allocates or fails.
#ifndef PROFILE_HANDLER_TEXT_PENDING_LINES_H_
#define PROFILE_HANDLER_TEXT_PENDING_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Bytes inserted into a text: `length` bytes before the byte that stood at
// `position`.
struct TextInsertion {
  std::uint32_t position;
  std::uint32_t length;
};

class PendingLines {
 public:
  bool Empty() const { return insertions_.empty(); }
  std::size_t Count() const { return insertions_.size(); }
  std::uint64_t Bytes() const { return bytes_.size(); }
  // Whether a line waits at an offset in [from, to].
  bool AnyWithin(std::uint32_t from, std::uint32_t to) const;

  // Keeps `line` for `position`, where no line waits yet. Throws
  // std::bad_alloc, leaving the lines as they were, when memory runs out.
  void Add(std::uint32_t position, std::string_view line);

  // Where the lines go, in offset order.
  const std::vector<TextInsertion>& Insertions() const { return insertions_; }

  // Places every line into `text` of `length` bytes and its NUL, whose
  // buffer has room for Bytes() more. The lines stay held until Clear.
  void Place(char* text, std::uint32_t length) const;
  void Clear();

 private:
  std::vector<TextInsertion> insertions_;  // by position
  std::vector<std::uint32_t> offsets_;     // of each line in bytes_
  std::string bytes_;                      // the lines, in the order added
};

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_PENDING_LINES_H_
