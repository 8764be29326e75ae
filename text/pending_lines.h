// PendingLines: key lines added to a text but not yet placed in it.
//
// Adding a line in the middle of a large text moves everything behind it.
// A handler therefore keeps the lines that SetString adds to existing
// sections here and places them all in one pass over the text, when the
// text is next read or changed some other way. Each line is kept with the
// offset of the text byte it goes before, in offset order. Several lines
// may wait at one offset: each one added there goes in front of those
// already waiting there, as it would had they been placed.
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

  // Keeps `line` for `position`, in front of any line waiting there.
  // Throws std::bad_alloc, leaving the lines as they were, when memory
  // runs out.
  void Add(std::uint32_t position, std::string_view line);

  // The lines waiting at `position`, as they will stand in the text.
  // Throws std::bad_alloc when memory runs out.
  std::string LinesAt(std::uint32_t position) const;

  // Where the lines go, in offset order (equal offsets in text order).
  const std::vector<TextInsertion>& Insertions() const { return insertions_; }

  // Places every line into `text` of `length` bytes and its NUL, whose
  // buffer has room for Bytes() more. The lines stay held until Clear.
  void Place(char* text, std::uint32_t length) const;
  void Clear();

 private:
  std::vector<TextInsertion> insertions_;  // by position, then in text order
  std::vector<std::uint32_t> offsets_;     // of each line in bytes_
  std::string bytes_;                      // the lines, in the order added
};

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_PENDING_LINES_H_
