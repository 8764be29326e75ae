// Editing the text: SetString, DeleteSection, DeleteKey.
//
// Edits change only the text (through InsertText, EraseText and
// NoteOverwrite, which keep the header table current) and set `dirty`; the
// section index stays as it was until the next rebuild. Lines written end
// in CR LF; names and values are written unchanged and whole. A name or
// value holding CR or LF is refused, since it would split its line and
// change the profile's structure.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/win32.h"
#include "text/pending_lines.h"
#include "profile/profile_handler.h"
#include "text/scanning.h"

namespace profile {
namespace {

bool HoldsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }
// What FindSection passes over between a header's ']' and the body start.
bool IsBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// Lines that wait at most; then placing them costs one pass over the text
// per this many additions.
constexpr std::size_t kMaxPendingLines = 4096;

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

  // Lines waiting in `pending` leave the headers as they are, so the header
  // table finds the section in the text without them. A name holding ']'
  // is looked up by the literal walk instead, which may match across the
  // place where a line waits.
  // Placing moves the text, so it happens before any offset is taken.
  if (std::strchr(section, ']') != nullptr || pending_->Count() == kMaxPendingLines) PlacePendingLines();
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
    const std::int64_t found = text::FindKeyValueIn(View(), key, bodyStart, readTo);
    // The search read the text as it is only where no line waits.
    if (!pending_->Empty() && pending_->AnyWithin(bodyStart, readTo) &&
        !WaitingLinesLeaveSearch(bodyStart, key, readTo)) {
      PlacePendingLines();
      continue;
    }

    if (found == text::kNotFound) {
      const std::string piece = std::string(key) + "=" + value + "\r\n";
      // The line can wait when it cannot change which headers the text
      // holds: it does not begin with '[', and the byte it goes before,
      // which then begins a line, is not a '['.
      if (key[0] != '[' && fields_.text[bodyStart] != '[') return AddLineLater(bodyStart, piece);
      if (!pending_->Empty()) {
        PlacePendingLines();
        continue;
      }
      if (!InsertPiece(bodyStart, piece)) return false;
      fields_.dirty = 1;
      return true;
    }

    // Overwrite the old value, which runs to its line end, in place; blank
    // what is left of a longer one, or insert the rest of a longer new value.
    const auto valueStart = static_cast<std::uint32_t>(found);
    std::uint32_t oldLength = 0;
    while (!text::IsLineEndByte(fields_.text[valueStart + oldLength])) ++oldLength;
    const std::size_t newLength = std::strlen(value);
    if (newLength > oldLength) {
      if (!pending_->Empty()) {
        PlacePendingLines();
        continue;
      }
      // Insert first: when memory runs out nothing has changed yet.
      if (!InsertPiece(valueStart + oldLength, std::string_view(value + oldLength, newLength - oldLength))) {
        return false;
      }
      std::memcpy(fields_.text + valueStart, value, oldLength);
    } else {
      std::memcpy(fields_.text + valueStart, value, newLength);
      std::memset(fields_.text + valueStart + newLength, ' ', oldLength - newLength);
    }
    NoteOverwrite(valueStart, oldLength);
    fields_.dirty = 1;
    return true;
  }
}

bool Handler::WaitingLinesLeaveSearch(std::uint32_t bodyStart, const char* key, std::uint32_t readTo) const {
  // Lines waiting further on would stand inside the stretch the search
  // read; a key beginning with '[' is searched for byte by byte.
  if (key[0] == '[' || pending_->AnyWithin(bodyStart + 1, readTo)) return false;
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
