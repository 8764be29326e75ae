/*
 * Counts the items of a list and then splits it in a second pass under the same quote rule. Both
 * passes must agree on which commas separate, as the count fixes the size of the vector that the
 * split indexes.
 */
#include "values/string_list.h"

namespace values {
namespace {

void FinishItem(std::string& item) {
  if (!item.empty() && item.front() == '"') item.erase(0, 1);
  if (item.size() > 1 && item.back() == '"') item.pop_back();
  while (!item.empty() && item.back() == ' ') item.pop_back();
}

}  // namespace

std::size_t CountStringListItems(std::string_view text) {
  std::size_t count = 1;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++count;
  }
  return count;
}

std::vector<std::string> SplitStringList(std::string_view text) {
  std::vector<std::string> items(CountStringListItems(text));
  std::size_t current = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& item = items[current];
    item.push_back(c);
    if (c == '"') quoted = !quoted;
    // Tested before the comma, so "a,b," gives "a", "b," and an empty third item.
    if (i + 1 == text.size()) {
      FinishItem(item);
    } else if (c == ',' && !quoted) {
      item.pop_back();
      FinishItem(item);
      ++current;
    }
  }
  return items;
}

}  // namespace values
