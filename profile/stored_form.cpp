// Deciphering the bytes Open read and enciphering a copy for saving, by the
// rules and key table of crypto/detection.h.
#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/detection.h"
#include "platform/fault_injection.h"
#include "profile/profile_handler.h"

namespace profile {

bool Handler::DecodeStoredBytes(char* bytes, std::uint32_t length) {
  try {
    switch (crypto::DecipherStored(bytes, length, fields_.fileName)) {
      case crypto::StoredForm::kPlain:
        return true;
      case crypto::StoredForm::kEntryMissing:
        // The file is not loaded, so that its bytes are neither shown as
        // text nor saved back plain.
        return false;
      case crypto::StoredForm::kDeciphered:
        break;
    }
  } catch (const std::bad_alloc&) {
    return false;  // the table could not be read; a later Open tries again
  }
  fields_.encrypted = 1;
  return true;
}

char* Handler::EncodeForSave() const {
  auto* copy = static_cast<char*>(platform::Allocate(std::size_t{fields_.textLength} + 1));
  if (copy == nullptr) return nullptr;
  if (fields_.textLength != 0) std::memcpy(copy, fields_.text, fields_.textLength);
  copy[fields_.textLength] = '\0';
  bool enciphered = false;
  try {
    enciphered = crypto::EncipherForStorage(copy, fields_.textLength, fields_.fileName);
  } catch (const std::bad_alloc&) {
  }
  // Without its entry the file is not written at all: writing it plain
  // would turn an enciphered file into a plain one.
  if (!enciphered) {
    std::free(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace profile
