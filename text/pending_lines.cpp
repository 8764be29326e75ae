#include "text/pending_lines.h"

#include <cstring>

namespace text {

bool PendingLines::AnyWithin(std::uint32_t from, std::uint32_t to) const {
  return LinesWithin(from, to) || [&] {
    const auto first = tails_.lower_bound(from);
    return first != tails_.end() && first->first <= to;
  }();
}

bool PendingLines::LinesWithin(std::uint32_t from, std::uint32_t to) const {
  const auto first = lines_.lower_bound(from);
  return first != lines_.end() && first->first <= to;
}

bool PendingLines::TailWithEqualsWithin(std::uint32_t from, std::uint32_t to) const {
  const auto first = tailsWithEquals_.lower_bound(from);
  return first != tailsWithEquals_.end() && *first <= to;
}

void PendingLines::ReserveOrder(std::size_t count) {
  if (order_.capacity() < count) order_.reserve(count < 64 ? 64 : count * 2);
}

void PendingLines::Add(std::uint32_t position, std::string_view line) {
  ReserveOrder(Count() + 1);
  const std::size_t offset = store_.size();
  store_.append(line);
  try {
    // In front of the lines already waiting at `position`.
    lines_.emplace_hint(lines_.lower_bound(position), position, Held{offset, static_cast<std::uint32_t>(line.size())});
  } catch (...) {
    store_.resize(offset);
    throw;
  }
  bytes_ += line.size();
}

std::string PendingLines::LinesAt(std::uint32_t position) const {
  std::string lines;
  const auto [first, last] = lines_.equal_range(position);
  for (auto at = first; at != last; ++at) lines.append(store_, at->second.offset, at->second.length);
  return lines;
}

std::string_view PendingLines::TailAt(std::uint32_t position) const {
  const auto found = tails_.find(position);
  if (found == tails_.end()) return {};
  return std::string_view(store_).substr(found->second.offset, found->second.length);
}

void PendingLines::SetTail(std::uint32_t position, std::string_view tail) {
  const bool holdsEquals = tail.find('=') != std::string_view::npos;
  auto found = tails_.find(position);
  // Each step that can fail comes before any change, or is undone.
  if (found == tails_.end() || tail.size() > found->second.length) {
    ReserveOrder(Count() + 1);
    const bool marked = holdsEquals && tailsWithEquals_.insert(position).second;
    const std::size_t offset = store_.size();
    try {
      store_.append(tail);
      if (found == tails_.end()) found = tails_.emplace(position, Held{offset, 0}).first;
    } catch (...) {
      store_.resize(offset);
      if (marked) tailsWithEquals_.erase(position);
      throw;
    }
    found->second.offset = offset;  // the old bytes stay unused in store_
  } else {
    if (holdsEquals) tailsWithEquals_.insert(position);
    std::memcpy(store_.data() + found->second.offset, tail.data(), tail.size());
  }
  if (!holdsEquals) tailsWithEquals_.erase(position);
  bytes_ = bytes_ - found->second.length + tail.size();
  found->second.length = static_cast<std::uint32_t>(tail.size());
}

void PendingLines::Place(char* text, std::uint32_t length) {
  // The insertions in text order: at one offset, the tail first.
  order_.clear();
  auto line = lines_.begin();
  auto tail = tails_.begin();
  while (line != lines_.end() || tail != tails_.end()) {
    if (tail != tails_.end() && (line == lines_.end() || tail->first <= line->first)) {
      order_.push_back(TextInsertion{tail->first, tail->second.length});
      ++tail;
    } else {
      order_.push_back(TextInsertion{line->first, line->second.length});
      ++line;
    }
  }
  // From the last insertion to the first, each stretch of old text moves
  // back by the bytes still to be placed before it, so every byte moves
  // once. The bytes come from the same walk taken backwards.
  std::uint64_t shift = bytes_;
  std::uint32_t end = length + 1;  // the NUL moves too
  auto lineBack = lines_.rbegin();
  auto tailBack = tails_.rbegin();
  for (std::size_t i = order_.size(); i > 0; --i) {
    const TextInsertion& insertion = order_[i - 1];
    // Backwards at one offset the lines come before the tail.
    const bool isLine = lineBack != lines_.rend() &&
                        (tailBack == tails_.rend() || lineBack->first >= tailBack->first);
    const Held& held = isLine ? (lineBack++)->second : (tailBack++)->second;
    std::memmove(text + insertion.position + shift, text + insertion.position, end - insertion.position);
    shift -= insertion.length;
    std::memcpy(text + insertion.position + shift, store_.data() + held.offset, insertion.length);
    end = insertion.position;
  }
}

void PendingLines::Clear() {
  lines_.clear();
  tails_.clear();
  tailsWithEquals_.clear();
  store_.clear();
  bytes_ = 0;
}

}  // namespace text
