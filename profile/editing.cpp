// Editing the text: SetString, DeleteSection, DeleteKey.
//
// Edits change only the text (through InsertText, EraseText and
// NoteOverwrite, which keep the header table current) and set `dirty`; the
// section index stays as it was until the next rebuild. Lines written end
// in CR LF; names and values are written unchanged and whole. A name or
// value holding CR or LF is refused, since it would split its line and
// change the profile's structure.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/win32.h"
#include "profile/profile_handler.h"
#include "text/key_search_cache.h"
#include "text/pending_lines.h"
#include "text/scanning.h"

namespace profile {
namespace {

bool HoldsLineBreak(const char* text) { return text[std::strcspn(text, "\r\n")] != '\0'; }
// What FindSection passes over between a header's ']' and the body start.
bool IsBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// Lines and tails that wait at most; then placing them costs one pass over
// the text per this many edits.
constexpr std::size_t kMaxPendingLines = 16384;
// Lines that wait at one body start at most: a further addition there
// searches them all (SearchSawPlacedText).
constexpr std::size_t kMaxLinesAtOneOffset = 4096;

// The buffer the current value is read into for the equality test; a
// longer indexed value never counts as equal.
constexpr std::int32_t kCurrentValueBuffer = 1024;

}  // namespace

bool Handler::InsertPiece(std::uint32_t position, std::string_view piece) {
  if (piece.size() > 0xFFFFFFFFu) return false;
  return InsertText(position, piece.data(), static_cast<std::uint32_t>(piece.size()));
}

bool Handler::SetString(const char* section, const char* key, const char* value) {
  if (value == nullptr) return false;
  if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) return false;

  char current[kCurrentValueBuffer];
  if (GetString(section, key, current, sizeof current) && platform::lstrcmpiA(current, value) == 0) return true;

  // What waits in `pending_` leaves the headers as they are, so the header
  // table finds the section in the text without it. A name holding ']'
  // is looked up by the literal walk instead, which may match across the
  // place where a line waits.
  // Placing moves the text, so it happens before any offset is taken.
  if (std::strchr(section, ']') != nullptr || pending_->Count() >= kMaxPendingLines) PlacePendingLines();
  while (true) {
    const char* body = FindSection(section);
    if (body == nullptr) {
      PlacePendingLines();
      const std::string piece = std::string("\r\n[") + section + "]\r\n" + key + "=" + value + "\r\n";
      if (!InsertPiece(fields_.textLength, piece)) return false;
      fields_.dirty = 1;
      return true;
    }
    const auto bodyStart = static_cast<std::uint32_t>(body - fields_.text);
    std::uint32_t readTo = 0;
    const std::int64_t found = keySearches_->Find(View(), textGeneration_, key, bodyStart, readTo);
    if (!SearchSawPlacedText(bodyStart, key, readTo)) {
      PlacePendingLines();
      continue;
    }

    if (found == text::kNotFound) {
      const std::string piece = std::string(key) + "=" + value + "\r\n";
      // The line can wait when it cannot change which headers the text
      // holds: it does not begin with '[', and the byte it goes before,
      // which then begins a line, is not a '['.
      if (key[0] != '[' && fields_.text[bodyStart] != '[') {
        if (pending_->LinesAtCount(bodyStart) < kMaxLinesAtOneOffset) return AddLineLater(bodyStart, piece);
        PlacePendingLines();
        continue;
      }
      if (!pending_->Empty()) {
        PlacePendingLines();
        continue;
      }
      if (!InsertPiece(bodyStart, piece)) return false;
      fields_.dirty = 1;
      return true;
    }

    // The old value runs to its line end, and on into a tail waiting there.
    // Lines waiting inside it or at its end, where a body starts behind a
    // header on the value's own line, would end its line there: placed
    // first.
    const auto valueStart = static_cast<std::uint32_t>(found);
    const std::uint32_t lineEnd = text::FindLineEnd(View(), valueStart, fields_.textLength);
    const bool tailMayWait = TailMayWait(valueStart, lineEnd, value);
    if (pending_->LinesWithin(valueStart, lineEnd) || (!tailMayWait && !pending_->Empty())) {
      PlacePendingLines();
      continue;
    }
    if (!OverwriteValue(valueStart, lineEnd, value, tailMayWait)) return false;
    fields_.dirty = 1;
    return true;
  }
}

bool Handler::TailMayWait(std::uint32_t valueStart, std::uint32_t lineEnd, const char* value) const {
  const std::size_t inText = lineEnd - valueStart;
  if (std::strlen(value) <= inText || std::strchr(value + inText, ']') == nullptr) return true;
  std::uint32_t lineStart = valueStart;
  while (lineStart > 0 && !text::IsLineEndByte(fields_.text[lineStart - 1])) --lineStart;
  return fields_.text[lineStart] != '[';
}

bool Handler::OverwriteValue(std::uint32_t valueStart, std::uint32_t lineEnd, const char* value, bool tailMayWait) {
  // Written over the old value: the new one, then blanks over what is left
  // of a longer old one. The bytes beyond the old value's part in the text
  // wait as its tail, so the text behind does not move now.
  const std::uint32_t inText = lineEnd - valueStart;
  const std::size_t newLength = std::strlen(value);
  const std::string_view oldTail = pending_->TailAt(lineEnd);
  if (!tailMayWait) {
    // Insert first: when memory runs out nothing has changed yet.
    if (!InsertPiece(lineEnd, std::string_view(value + inText, newLength - inText))) return false;
  } else if (newLength > inText || !oldTail.empty()) {
    std::string tail = newLength > inText ? std::string(value + inText, newLength - inText) : std::string();
    if (tail.size() < oldTail.size()) tail.append(oldTail.size() - tail.size(), ' ');
    // Both steps that can fail come first: when memory runs out nothing
    // has changed yet.
    if (!ReserveBehind(pending_->Bytes() - oldTail.size() + tail.size())) return false;
    try {
      pending_->SetTail(lineEnd, tail);
    } catch (const std::bad_alloc&) {
      return false;
    }
    indexCurrent_ = 0;
  }
  // A '=' among the bytes written over, old or new, may change where keys
  // stand; without one the key searches kept stay exact.
  const std::size_t written = std::min<std::size_t>(newLength, inText);
  const bool changesEquals = std::memchr(fields_.text + valueStart, '=', inText) != nullptr ||
                             std::memchr(value, '=', written) != nullptr;
  std::memcpy(fields_.text + valueStart, value, written);
  std::memset(fields_.text + valueStart + written, ' ', inText - written);
  const std::uint64_t before = textGeneration_;
  NoteOverwrite(valueStart, inText);
  keySearches_->KeepAcross(before, textGeneration_, valueStart, inText, changesEquals);
  return true;
}

bool Handler::SearchSawPlacedText(std::uint32_t bodyStart, const char* key, std::uint32_t readTo) const {
  if (!pending_->AnyWithin(bodyStart, readTo)) return true;
  // A key beginning with '[' is searched for byte by byte, across anything.
  if (key[0] == '[') return false;
  // A tail stands before a line end and holds no line break, so the
  // search's stops ('[' behind a line break) stay where they are, and no
  // key before a '=' behind it can reach into it. Without a '=' it holds
  // no match either, and the search reads across it as if placed. One at
  // the body start would stand before the lines waiting there.
  if (pending_->TailWithEqualsWithin(bodyStart, readTo) || !pending_->TailAt(bodyStart).empty()) return false;
  if (!pending_->LinesWithin(bodyStart, readTo)) return true;
  // Lines waiting further on would stand inside the stretch the search
  // read.
  if (pending_->LinesWithin(bodyStart + 1, readTo)) return false;
  // Placed, the lines at the body start would be read first and end in a
  // line break, behind which the search would go on at the body start.
  // That reads the text as the search did when the byte before the body
  // start lets a key begin there just as a line break does, and the byte
  // at it is no '[', where a search behind a line break stops.
  const char before = fields_.text[bodyStart - 1];
  if (!(text::IsLineBreakByte(before) || before == ' ') || fields_.text[bodyStart] == '[') return false;
  // The lines begin where the body does, unless the first begins with a
  // blank, which FindSection would pass over into the line. And no key
  // matches in the lines themselves, each read as a line of its own.
  const std::string lines = "\n" + pending_->LinesAt(bodyStart);
  if (lines.size() < 2 || IsBlank(lines[1])) return false;
  const text::TextView view{lines.data(), static_cast<std::uint32_t>(lines.size())};
  return text::FindKeyValueIn(view, key, 1) == text::kNotFound;
}

bool Handler::AddLineLater(std::uint32_t position, std::string_view line) {
  if (!ReserveBehind(pending_->Bytes() + line.size())) return false;
  try {
    pending_->Add(position, line);
  } catch (const std::bad_alloc&) {
    return false;
  }
  indexCurrent_ = 0;
  fields_.dirty = 1;
  return true;
}

bool Handler::DeleteSection(const char* name) {
  PlacePendingLines();
  const char* body = FindSection(name);
  if (body == nullptr) return false;
  // The body start lies behind the header's ']' and the blanks after it;
  // the name stands directly before that ']'.
  const auto bodyStart = static_cast<std::uint32_t>(body - fields_.text);
  std::uint32_t close = bodyStart;
  while (IsBlank(fields_.text[close - 1])) --close;
  --close;
  const auto start = close - static_cast<std::uint32_t>(std::strlen(name)) - 1;
  // The range ends at the first '[' at or behind the body start, wherever
  // in a line it stands, or at the end of the text.
  const void* next = std::memchr(body, '[', fields_.textLength - bodyStart);
  const auto end =
      next != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(next) - fields_.text) : fields_.textLength;
  fields_.dirty = 1;
  EraseText(start, end - start);
  return true;
}

bool Handler::DeleteKey(const char* section, const char* key) {
  PlacePendingLines();
  const char* body = FindSection(section);
  if (body == nullptr) return false;
  const char* found = FindKeyValue(key, body);
  if (found == nullptr) return false;

  // The key stands directly before its '='. The range starts behind the
  // nearest line break before it; on the text's first line there is none,
  // and the range starts at the key itself so that a header before it on
  // that line stays.
  const auto equals = static_cast<std::uint32_t>(found - fields_.text) - 1;
  std::uint32_t start = equals;
  while (start > 0 && !text::IsLineBreakByte(fields_.text[start - 1])) --start;
  if (start == 0) start = equals - static_cast<std::uint32_t>(std::strlen(key));
  // It ends behind the line and every line break that follows directly.
  std::uint32_t end = start;
  while (!text::IsLineEndByte(fields_.text[end])) ++end;
  while (end < fields_.textLength && text::IsLineBreakByte(fields_.text[end])) ++end;
  fields_.dirty = 1;
  EraseText(start, end - start);
  return true;
}

}  // namespace profile
