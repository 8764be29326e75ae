// EditJournal: which bytes of a text changed since its index was built.
//
// It keeps the changed stretches of the current text as disjoint spans in
// text order, no two touching: a span's bytes [begin, end) are new, and
// stand where `removed` bytes of the text the index was built from stood;
// every byte outside the spans is a byte of that text, in the same order.
// Edits are noted as the text buffer makes them: an overwrite of bytes
// that are no line ends (CR, LF or NUL), an insertion, or a batch of
// insertions placed in one pass. Anything else (an erase, a new text), or
// more spans than are worth following, loses the journal: the index must
// then be built anew. Noting never throws; when memory runs out the
// journal is lost.
//
// Overwrites move no byte, so they are kept unsorted as they come and
// merged into the spans in one sorted pass before the next insertion or
// read: the spans are the same as if each had been merged at once, without
// shifting thousands of spans per overwrite.
#ifndef PROFILE_HANDLER_INDEX_EDIT_JOURNAL_H_
#define PROFILE_HANDLER_INDEX_EDIT_JOURNAL_H_

#include <cstdint>
#include <vector>

#include "text/pending_lines.h"

namespace section_index {

class EditJournal {
 public:
  struct Span {
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t removed;  // bytes of the old text these replaced
  };

  // More spans than this lose the journal: an update would then cost about
  // as much as a build.
  static constexpr std::size_t kMaxSpans = std::size_t{1} << 17;

  // The text is the one the index was just built from.
  void Reset() noexcept;
  void MarkLost() noexcept;
  bool Lost() const {
    SettleOverwrites();
    return lost_;
  }
  const std::vector<Span>& Spans() const {
    SettleOverwrites();
    return spans_;
  }

  // `count` bytes at `position` were written over, each in place of one.
  void NoteOverwrite(std::uint32_t position, std::uint32_t count) noexcept;
  // `length` bytes were inserted before the byte at `position`.
  void NoteInsertion(std::uint32_t position, std::uint32_t length) noexcept;
  // The insertions were placed in one pass; their positions are offsets of
  // the text before, ascending (see text::PendingLines::Insertions).
  void NoteInsertions(const std::vector<text::TextInsertion>& insertions) noexcept;

 private:
  // Merges the overwrites kept into the spans; loses the journal when
  // memory runs out.
  void SettleOverwrites() const noexcept;
  // Merges one overwrite into the spans at once.
  void MergeOverwrite(std::uint32_t position, std::uint32_t count) const noexcept;
  void Lose() const noexcept;

  // Settling changes how the journal is held, not what it says: readers
  // settle it too.
  mutable std::vector<Span> spans_;
  mutable std::vector<Span> overwrites_;  // noted, not yet merged; unsorted, may overlap
  mutable bool lost_ = false;
};

}  // namespace section_index

#endif  // PROFILE_HANDLER_INDEX_EDIT_JOURNAL_H_
