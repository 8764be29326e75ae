#include "index/edit_journal.h"

#include <algorithm>
#include <new>

namespace section_index {

void EditJournal::Reset() noexcept {
  spans_.clear();
  overwrites_.clear();
  lost_ = false;
}

void EditJournal::MarkLost() noexcept { Lose(); }

void EditJournal::Lose() const noexcept {
  // Spans of a lost journal are never read; their memory goes.
  std::vector<Span>().swap(spans_);
  std::vector<Span>().swap(overwrites_);
  lost_ = true;
}

void EditJournal::NoteOverwrite(std::uint32_t position, std::uint32_t count) noexcept {
  if (lost_ || count == 0) return;
  // Near the most spans, whether the journal is lost depends on the order
  // of the merges: they are made one by one then.
  if (spans_.size() + overwrites_.size() >= kMaxSpans) {
    SettleOverwrites();
    MergeOverwrite(position, count);
    return;
  }
  try {
    overwrites_.push_back(Span{position, position + count, count});
  } catch (const std::bad_alloc&) {
    Lose();
  }
}

void EditJournal::SettleOverwrites() const noexcept {
  if (lost_ || overwrites_.empty()) return;
  std::sort(overwrites_.begin(), overwrites_.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::vector<Span> merged;
  try {
    merged.reserve(spans_.size() + overwrites_.size());
  } catch (const std::bad_alloc&) {
    Lose();
    return;
  }
  // A merged span replaced the old bytes the spans in it replaced, and one
  // old byte for each of its bytes outside them, which overwrites wrote
  // over: as merging each overwrite at once counts them.
  std::uint32_t oldLength = 0;   // bytes of the spans in merged.back()
  std::uint32_t oldRemoved = 0;  // what those replaced
  const auto close = [&] {
    if (merged.empty()) return;
    Span& last = merged.back();
    last.removed = oldRemoved + (last.end - last.begin - oldLength);
  };
  const auto join = [&](const Span& piece, bool old) {
    if (!merged.empty() && merged.back().end >= piece.begin) {
      merged.back().end = std::max(merged.back().end, piece.end);
    } else {
      close();
      merged.push_back(Span{piece.begin, piece.end, 0});
      oldLength = 0;
      oldRemoved = 0;
    }
    if (old) {
      oldLength += piece.end - piece.begin;
      oldRemoved += piece.removed;
    }
  };
  auto span = spans_.cbegin();
  auto overwrite = overwrites_.cbegin();
  while (span != spans_.cend() || overwrite != overwrites_.cend()) {
    if (overwrite == overwrites_.cend() || (span != spans_.cend() && span->begin <= overwrite->begin)) {
      join(*span++, true);
    } else {
      join(*overwrite++, false);
    }
  }
  close();
  spans_.swap(merged);
  overwrites_.clear();
}

void EditJournal::MergeOverwrite(std::uint32_t position, std::uint32_t count) const noexcept {
  if (lost_) return;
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
    Lose();
    return;
  }
  try {
    spans_.insert(first, merged);
  } catch (const std::bad_alloc&) {
    Lose();
  }
}

void EditJournal::NoteInsertion(std::uint32_t position, std::uint32_t length) noexcept {
  if (lost_ || length == 0) return;
  SettleOverwrites();
  if (lost_) return;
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
  SettleOverwrites();
  if (lost_) return;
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
    Lose();
    return;
  }
  spans_.swap(merged);
}

}  // namespace section_index
