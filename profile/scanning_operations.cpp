// The handler's scanning operations: the section walk and key reading of
// the text layer, answered from the header table where it can.
#include <cstring>

#include "profile/profile_handler.h"
#include "text/header_table.h"
#include "text/scanning.h"

namespace profile {
namespace {

// Copies at most size - 1 bytes of [from, from + length) into out and ends
// it with a NUL; writes nothing when size < 1.
void CopyCut(char* out, std::int32_t size, const char* from, std::size_t length) {
  if (out == nullptr || size < 1) return;
  const std::size_t count = length < static_cast<std::size_t>(size) ? length : static_cast<std::size_t>(size) - 1;
  std::memcpy(out, from, count);
  out[count] = '\0';
}

}  // namespace

// With no text the view is empty, and every walk ends before it begins.


const char* Handler::FindSection(const char* name) const {
  if (fields_.text == nullptr || name == nullptr) return nullptr;
  const text::TextView view = View();
  // A name holding ']', CR or LF may match across brackets or lines that
  // no counted header spans; only the literal walk answers for it.
  if (std::strpbrk(name, "]\r\n") != nullptr) {
    const std::int64_t body = text::FindSectionBody(view, name);
    return body == text::kNotFound ? nullptr : fields_.text + body;
  }
  const std::int64_t open = headers_->FindFirst(view, name);
  if (open == text::kNotFound) return nullptr;
  const auto close = static_cast<std::uint32_t>(open + 1 + static_cast<std::int64_t>(std::strlen(name)));
  return fields_.text + text::BodyStart(view, close);
}

const char* Handler::FindNextSection(const char* prefix, const char* from) const {
  if (fields_.text == nullptr || prefix == nullptr) return nullptr;
  std::uint32_t start = 0;
  if (from != nullptr) {
    // A position outside the text is refused rather than read from.
    const auto address = reinterpret_cast<std::uintptr_t>(from);
    const auto base = reinterpret_cast<std::uintptr_t>(fields_.text);
    if (address < base || address - base > fields_.textLength) return nullptr;
    start = static_cast<std::uint32_t>(address - base);
  }
  const std::int64_t found = text::FindNextHeader(View(), prefix, start);
  return found == text::kNotFound ? nullptr : fields_.text + found;
}

std::int32_t Handler::GetSectionCount() const { return headers_->Count(View()); }

bool Handler::GetSectionName(std::int32_t index, char* out, std::int32_t outSize) const {
  const std::int64_t open = headers_->Position(View(), index);
  if (open == text::kNotFound) return false;
  const auto at = static_cast<std::uint32_t>(open);
  CopyCut(out, outSize, fields_.text + at + 1, text::HeaderNameLength(View(), at));
  return true;
}

bool Handler::GetKeyAt(const char* section, std::int32_t index, char* outKey, std::int32_t keySize,
                              char* outValue, std::int32_t valueSize) const {
  if (section == nullptr || index < 0) return false;
  const char* body = FindSection(section);
  if (body == nullptr) return false;
  const auto bodyStart = static_cast<std::uint32_t>(body - fields_.text);
  // A reader's state is its position alone, so one started at the
  // beginning of line `index` of a body reads that line and the rest as
  // one started at the body does. Enumerating a section line by line thus
  // reads each line twice at most instead of the body up to it each time.
  KeyCursor& cursor = keyCursor_;
  const bool resume = cursor.held != 0 && cursor.generation == textGeneration_ && cursor.body == bodyStart &&
                      cursor.index <= index;
  text::KeyLineReader reader(View(), resume ? cursor.lineBegin : bodyStart);
  text::KeyLine line;
  for (std::int32_t counted = resume ? cursor.index : 0; reader.Next(line); ++counted) {
    if (counted != index) continue;
    cursor = KeyCursor{textGeneration_, bodyStart, line.begin, index, 1};
    char key[text::kKeyLineLimit + 1];
    std::memcpy(key, fields_.text + line.begin, line.keyLength);
    CopyCut(outKey, keySize, key, text::CleanRange(key, line.keyLength, true, false));
    if (outValue != nullptr && valueSize >= 1) {
      if (line.hasEquals && line.valueLength < static_cast<std::uint32_t>(valueSize)) {
        CopyCut(outValue, valueSize, fields_.text + line.valueBegin, line.valueLength);
      } else {
        outValue[0] = '\0';
      }
    }
    return true;
  }
  return false;
}

const char* Handler::FindKeyValue(const char* key, const char* from) const {
  if (fields_.text == nullptr || key == nullptr || from == nullptr) return nullptr;
  const std::int64_t found = text::FindKeyValueIn(View(), key, static_cast<std::uint32_t>(from - fields_.text));
  // Writable: editing writes a new value through it.
  return found == text::kNotFound ? nullptr : fields_.text + found;
}

}  // namespace profile
