#include "text/pending_lines.h"

#include <algorithm>
#include <cstring>

namespace text {
namespace {

std::vector<TextInsertion>::const_iterator FirstFrom(const std::vector<TextInsertion>& insertions,
                                                     std::uint32_t from) {
  return std::lower_bound(insertions.begin(), insertions.end(), from,
                          [](const TextInsertion& held, std::uint32_t at) { return held.position < at; });
}

}  // namespace

bool PendingLines::AnyWithin(std::uint32_t from, std::uint32_t to) const {
  const auto first = FirstFrom(insertions_, from);
  return first != insertions_.end() && first->position <= to;
}

void PendingLines::Add(std::uint32_t position, std::string_view line) {
  // In front of the lines already waiting at `position`.
  const auto index = FirstFrom(insertions_, position) - insertions_.begin();
  const auto offset = static_cast<std::uint32_t>(bytes_.size());
  // Each step that can fail is undone when a later one does.
  insertions_.insert(insertions_.begin() + index, TextInsertion{position, static_cast<std::uint32_t>(line.size())});
  try {
    offsets_.insert(offsets_.begin() + index, offset);
    try {
      bytes_.append(line);
    } catch (...) {
      offsets_.erase(offsets_.begin() + index);
      throw;
    }
  } catch (...) {
    insertions_.erase(insertions_.begin() + index);
    throw;
  }
}

std::string PendingLines::LinesAt(std::uint32_t position) const {
  std::string lines;
  for (auto at = FirstFrom(insertions_, position); at != insertions_.end() && at->position == position; ++at) {
    lines.append(bytes_, offsets_[static_cast<std::size_t>(at - insertions_.begin())], at->length);
  }
  return lines;
}

void PendingLines::Place(char* text, std::uint32_t length) const {
  // From the last line to the first, each stretch of old text moves back
  // by the bytes still to be placed before it, so every byte moves once.
  std::uint64_t shift = bytes_.size();
  std::uint32_t end = length + 1;  // the NUL moves too
  for (std::size_t i = insertions_.size(); i > 0; --i) {
    const TextInsertion& line = insertions_[i - 1];
    std::memmove(text + line.position + shift, text + line.position, end - line.position);
    shift -= line.length;
    std::memcpy(text + line.position + shift, bytes_.data() + offsets_[i - 1], line.length);
    end = line.position;
  }
}

void PendingLines::Clear() {
  insertions_.clear();
  offsets_.clear();
  bytes_.clear();
}

}  // namespace text
