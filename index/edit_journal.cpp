#include "index/edit_journal.h"

#include <algorithm>
#include <new>

namespace section_index {

void EditJournal::Reset() noexcept {
  spans_.clear();
  lost_ = false;
}

void EditJournal::MarkLost() noexcept {
  // Spans of a lost journal are never read; their memory goes.
  std::vector<Span>().swap(spans_);
  lost_ = true;
}

void EditJournal::NoteOverwrite(std::uint32_t position, std::uint32_t count) noexcept {
  if (lost_ || count == 0) return;
  const std::uint32_t end = position + count;
  // The spans the overwrite touches or overlaps merge into one.
  auto first = std::lower_bound(spans_.begin(), spans_.end(), position,
                                [](const Span& span, std::uint32_t at) { return span.end < at; });
  auto last = first;
  Span merged{position, end, count};
  for (; last != spans_.end() && last->begin <= end; ++last) {
    // Bytes already new are not old bytes replaced again.
    const std::uint32_t overlap =
        std::max<std::int64_t>(0, std::int64_t{std::min(end, last->end)} - std::max(position, last->begin));
    merged.removed += last->removed - overlap;
    merged.begin = std::min(merged.begin, last->begin);
    merged.end = std::max(merged.end, last->end);
  }
  if (first != last) {
    *first = merged;
    spans_.erase(first + 1, last);
    return;
  }
  if (spans_.size() >= kMaxSpans) {
    MarkLost();
    return;
  }
  try {
    spans_.insert(first, merged);
  } catch (const std::bad_alloc&) {
    MarkLost();
  }
}

void EditJournal::NoteInsertion(std::uint32_t position, std::uint32_t length) noexcept {
  if (lost_ || length == 0) return;
  auto at = std::lower_bound(spans_.begin(), spans_.end(), position,
                             [](const Span& span, std::uint32_t at) { return span.end < at; });
  if (at != spans_.end() && at->begin <= position) {
    at->end += length;  // inside a span, or touching it
  } else {
    if (spans_.size() >= kMaxSpans) {
      MarkLost();
      return;
    }
    try {
      at = spans_.insert(at, Span{position, position + length, 0});
    } catch (const std::bad_alloc&) {
      MarkLost();
      return;
    }
  }
  for (++at; at != spans_.end(); ++at) {
    at->begin += length;
    at->end += length;
  }
}

void EditJournal::NoteInsertions(const std::vector<text::TextInsertion>& insertions) noexcept {
  if (lost_ || insertions.empty()) return;
  std::vector<Span> merged;
  try {
    merged.reserve(spans_.size() + insertions.size());
  } catch (const std::bad_alloc&) {
    MarkLost();
    return;
  }
  std::uint32_t shift = 0;
  auto span = spans_.begin();
  auto insertion = insertions.begin();
  while (span != spans_.end() || insertion != insertions.end()) {
    // An insertion goes before the byte at its position, so it comes first
    // when a span begins there.
    if (insertion != insertions.end() && (span == spans_.end() || insertion->position <= span->begin)) {
      const std::uint32_t at = insertion->position + shift;
      if (!merged.empty() && merged.back().end >= at) {
        merged.back().end += insertion->length;
      } else {
        merged.push_back(Span{at, at + insertion->length, 0});
      }
      shift += insertion->length;
      ++insertion;
    } else {
      const Span moved{span->begin + shift, span->end + shift, span->removed};
      if (!merged.empty() && merged.back().end >= moved.begin) {
        merged.back().end = moved.end;
        merged.back().removed += moved.removed;
      } else {
        merged.push_back(moved);
      }
      ++span;
      // Insertions inside the span, or at its end, lengthen it.
      while (insertion != insertions.end() && insertion->position <= span[-1].end) {
        merged.back().end += insertion->length;
        shift += insertion->length;
        ++insertion;
      }
    }
  }
  if (merged.size() > kMaxSpans) {
    MarkLost();
    return;
  }
  spans_.swap(merged);
}

}  // namespace section_index
