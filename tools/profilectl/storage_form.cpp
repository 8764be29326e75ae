/*
 * Compares a file's stored bytes with the text held after loading to tell whether loading changed
 * them, and picks a key-table entry name from the end of the path. ClassifyStorage looks for the
 * header only once the held text has matched the stored bytes, while ReadsAsText judges the held
 * text by its length and characters. The functions keep no state, so their order of calls is free.
 */
#include "storage_form.h"

#include <algorithm>
#include <cstring>

namespace profilectl {
namespace {

// The line that marks a plain profile for the module.
constexpr std::string_view kPlainHeader = "; Created using Quillframe\r\n";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool HeldAsStored(std::string_view stored, const char* held) {
  const std::size_t length = std::strlen(held);
  // Stored "abc" with held "ab" gets past this prefix test but fails the next one, as 'c' is not a
  // NUL.
  if (length > stored.size() || stored.compare(0, length, held, length) != 0) return false;
  // Where the held text shows a NUL the stored bytes must have one too.
  return length == stored.size() || stored[length] == '\0';
}

}  // namespace

StorageForm ClassifyStorage(std::string_view stored, const char* held) {
  if (stored.empty()) return StorageForm::kEmpty;
  if (!HeldAsStored(stored, held)) return StorageForm::kEnciphered;
  return stored.starts_with(kPlainHeader) ? StorageForm::kPlainWithHeader : StorageForm::kPlain;
}

bool ReadsAsText(std::string_view stored, const char* held) {
  const std::string_view text(held);
  if (text.size() != stored.size()) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F;
  });
}

const char* Describe(StorageForm form) {
  switch (form) {
    case StorageForm::kEmpty: return "empty";
    case StorageForm::kPlainWithHeader: return "plain, with header line";
    case StorageForm::kPlain: return "plain";
    case StorageForm::kEnciphered: return "enciphered";
  }
  return "unknown";
}

bool DecipheredByName(std::string_view path) { return !path.empty() && LowerAscii(path.back()) == 'c'; }

const char* KeyTableEntryFor(std::string_view path) {
  const char last = path.empty() ? '\0' : LowerAscii(path.back());
  if (DecipheredByName(path)) {
    // "maps.inc" has 's' fifth from the end and gives PassphraseSC; "map.inc" gives PassphraseC.
    return path.size() >= 5 && LowerAscii(path[path.size() - 5]) == 's' ? "PassphraseSC" : "PassphraseC";
  }
  return last == 't' ? "PassphraseT" : "PassphraseOther";
}

}  // namespace profilectl
