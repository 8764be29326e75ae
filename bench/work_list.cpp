/*
 * Stores string triples back to back in one buffer and finds them again by start offset. The file
 * format is that buffer byte for byte, so Read only has to rebuild the offsets by counting NULs.
 */
#include "bench/work_list.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {

void WorkList::Add(std::string_view section, std::string_view key, std::string_view text) {
  // An offset, unlike a pointer, survives the buffer's growth.
  starts_.push_back(bytes_.size());
  for (const std::string_view field : {section, key, text}) {
    bytes_ += field;
    bytes_ += '\0';
  }
}

WorkList::Item WorkList::operator[](std::size_t index) const {
  const char* section = bytes_.data() + starts_[index];
  const char* key = section + std::strlen(section) + 1;
  const char* text = key + std::strlen(key) + 1;
  return Item{section, key, text};
}

WorkList WorkList::WithKeys(const std::function<std::string(std::string_view)>& rename) const {
  WorkList renamed;
  renamed.bytes_.reserve(bytes_.size());
  renamed.starts_.reserve(starts_.size());
  for (std::size_t i = 0; i < Size(); ++i) {
    const Item item = (*this)[i];
    renamed.Add(item.section, rename(item.key), item.text);
  }
  return renamed;
}

bool WorkList::Write(const std::string& path) const {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  // Flushing first brings buffered write errors into the result; a failed open also ends up false.
  return static_cast<bool>(file.flush());
}

bool WorkList::Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  starts_.clear();
  // Every item is three NUL-terminated fields.
  std::size_t field = 0;
  for (std::size_t at = 0; at < bytes_.size(); ++at) {
    if (field == 0 && (at == 0 || bytes_[at - 1] == '\0')) starts_.push_back(at);
    if (bytes_[at] == '\0') field = (field + 1) % 3;
  }
  // A cut-off item fails here: two fields leave field at 2, and an unterminated section lacks the
  // last NUL. The list has been replaced by then. An empty file is a valid empty list.
  return field == 0 && (bytes_.empty() || bytes_.back() == '\0');
}

}  // namespace bench
