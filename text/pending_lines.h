// PendingLines: bytes inserted into a text but not yet placed in it.
//
// Inserting bytes in the middle of a large text moves everything behind
// them. A handler therefore keeps what SetString inserts here and places it
// all in one pass over the text, when the text is next read as a whole or
// changed some other way. Two kinds wait, each with the offset of the text
// byte it goes before:
// - key lines, added to existing sections at their body starts. Several
//   may wait at one offset: each one added there goes in front of those
//   already waiting there, as it would had they been placed;
// - value tails: the part of a longer new value beyond the old value's
//   length, at the old value's line end. At most one waits at an offset,
//   and it stands in front of any key lines waiting there, directly behind
//   the value it extends.
//
// Place needs room for every pending byte behind the text's NUL, which the
// caller reserves before each Add or SetTail that grows them, so placing
// never allocates or fails.
#ifndef PROFILE_HANDLER_TEXT_PENDING_LINES_H_
#define PROFILE_HANDLER_TEXT_PENDING_LINES_H_

#include <cstdint>
#include <map>
#include <set>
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
  bool Empty() const { return lines_.empty() && tails_.empty(); }
  // Key lines and tails waiting.
  std::size_t Count() const { return lines_.size() + tails_.size(); }
  // Bytes they add to the text.
  std::uint64_t Bytes() const { return bytes_; }
  // Whether a line or a tail waits at an offset in [from, to].
  bool AnyWithin(std::uint32_t from, std::uint32_t to) const;
  // Whether a key line waits at an offset in [from, to].
  bool LinesWithin(std::uint32_t from, std::uint32_t to) const;
  // Whether a tail holding a '=' waits at an offset in [from, to].
  bool TailWithEqualsWithin(std::uint32_t from, std::uint32_t to) const;

  // Keeps `line` for `position`, in front of any line waiting there.
  // Throws std::bad_alloc, leaving the lines as they were, when memory
  // runs out.
  void Add(std::uint32_t position, std::string_view line);

  // The lines waiting at `position`, as they will stand in the text.
  // Throws std::bad_alloc when memory runs out.
  std::string LinesAt(std::uint32_t position) const;
  // How many lines wait at `position`.
  std::size_t LinesAtCount(std::uint32_t position) const { return lines_.count(position); }

  // The tail waiting at `position`; empty when none does.
  std::string_view TailAt(std::uint32_t position) const;
  // Makes `tail` (not empty) the tail waiting at `position`, in place of
  // any tail waiting there. Throws std::bad_alloc, leaving everything as
  // it was, when memory runs out.
  void SetTail(std::uint32_t position, std::string_view tail);

  // Where the bytes go, in offset order (at one offset, in text order).
  // Complete once Place has run; until then it may be out of date.
  const std::vector<TextInsertion>& Insertions() const { return order_; }

  // Places every line and tail into `text` of `length` bytes and its NUL,
  // whose buffer has room for Bytes() more, and fills Insertions. They
  // stay held until Clear.
  void Place(char* text, std::uint32_t length);
  void Clear();

 private:
  struct Held {
    std::size_t offset;  // in store_
    std::uint32_t length;
  };
  // Room in order_ for every insertion held, so that Place never allocates.
  void ReserveOrder(std::size_t count);

  std::multimap<std::uint32_t, Held> lines_;  // by position; at one position, in text order
  std::map<std::uint32_t, Held> tails_;
  std::set<std::uint32_t> tailsWithEquals_;
  std::string store_;     // the bytes, in the order kept; a replaced tail's old bytes stay unused
  std::uint64_t bytes_ = 0;  // bytes held in lines_ and tails_
  std::vector<TextInsertion> order_;
};

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_PENDING_LINES_H_
