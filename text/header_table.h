// HeaderTable: where the counted section headers of a text stand.
//
// A header is a '[' that stands at the start of a line (the text start,
// or behind CR, LF or NUL), or directly behind such a '[' run, and whose
// line holds a ']' before the next CR, LF or NUL. Whether a '[' is a
// header depends only on its own line, so an edit is absorbed by rescanning
// the lines it touches instead of the whole text.
//
// The table answers the section walk's questions (count, i-th header, the
// first header with a given name) without walking the text, with exactly
// the walk's results. It never throws: when memory runs out it falls back
// to walking the text until the next Rebuild succeeds.
#ifndef PROFILE_HANDLER_TEXT_HEADER_TABLE_H_
#define PROFILE_HANDLER_TEXT_HEADER_TABLE_H_

#include <cstdint>
#include <vector>

#include "text/pending_lines.h"
#include "text/text_view.h"

namespace text {

class HeaderTable {
 public:
  HeaderTable();
  ~HeaderTable();
  HeaderTable(const HeaderTable&) = delete;
  HeaderTable& operator=(const HeaderTable&) = delete;

  // Describes `text` from scratch.
  void Rebuild(TextView text) noexcept;
  // `text` is the new text, in which `inserted` bytes at `position` took
  // the place of `removed` bytes of the text the table described.
  void Update(TextView text, std::uint32_t position, std::uint32_t removed, std::uint32_t inserted) noexcept;
  // The text gained `insertions` (offsets of the old text, ascending), none
  // of which made, removed or renamed a header: the headers only move.
  void NoteInsertions(const std::vector<TextInsertion>& insertions) noexcept;

  // Number of counted headers (GetSectionCount).
  std::int32_t Count(TextView text) const noexcept;
  // Offset of the '[' of header `index` (0 <= index < Count), or -1.
  std::int64_t Position(TextView text, std::int32_t index) const noexcept;
  // Offset of the '[' of the first header whose name equals `name` with
  // a-z folded onto A-Z, or -1 (FindSection's header search).
  std::int64_t FindFirst(TextView text, const char* name) const noexcept;

 private:
  struct State;
  State* state_;
};

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_HEADER_TABLE_H_
