#include "text_diff.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace profilectl {
namespace {

using Lines = std::span<const std::string_view>;

enum class Op : char { kKeep, kDelete, kInsert };

constexpr std::size_t kContext = 3;
// The most changed lines the search for a shortest diff goes to; its
// memory grows with the square of this.
constexpr std::ptrdiff_t kMostEdits = 2000;

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// Myers' greedy search for the shortest edit script from a to b, or
// nothing when it needs more than kMostEdits deletions and insertions.
// rows[d][k + d] is how far along a diagonal k (x - y) reaches with d edits.
std::optional<std::vector<Op>> ShortestEdit(Lines a, Lines b) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  std::vector<std::vector<std::ptrdiff_t>> rows;
  // True when the best way to diagonal k with d edits comes down from k + 1
  // (an insertion) rather than across from k - 1 (a deletion).
  const auto fromAbove = [&](std::ptrdiff_t d, std::ptrdiff_t k) {
    const std::vector<std::ptrdiff_t>& previous = rows[static_cast<std::size_t>(d - 1)];
    return k == -d || (k != d && previous[static_cast<std::size_t>(k - 1 + d - 1)] <
                                     previous[static_cast<std::size_t>(k + 1 + d - 1)]);
  };
  const auto reached = [&](std::ptrdiff_t d, std::ptrdiff_t k) {
    return rows[static_cast<std::size_t>(d)][static_cast<std::size_t>(k + d)];
  };
  for (std::ptrdiff_t d = 0; d <= std::min(n + m, kMostEdits); ++d) {
    rows.emplace_back(static_cast<std::size_t>(2 * d + 1), 0);
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = d == 0 ? 0 : fromAbove(d, k) ? reached(d - 1, k + 1) : reached(d - 1, k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
      rows.back()[static_cast<std::size_t>(k + d)] = x;
      if (x < n || y < m) continue;
      // Found: walk back from the end, one edit and its diagonal run at a time.
      std::vector<Op> ops;
      for (std::ptrdiff_t e = d; e >= 0; --e) {
        const std::ptrdiff_t diagonal = x - y;
        std::ptrdiff_t runStart = 0;
        std::ptrdiff_t previousX = 0;
        std::ptrdiff_t previousDiagonal = 0;
        if (e > 0) {
          const bool inserted = fromAbove(e, diagonal);
          previousDiagonal = inserted ? diagonal + 1 : diagonal - 1;
          previousX = reached(e - 1, previousDiagonal);
          runStart = inserted ? previousX : previousX + 1;
        }
        for (; x > runStart; --x, --y) ops.push_back(Op::kKeep);
        if (e == 0) break;
        ops.push_back(previousDiagonal > diagonal ? Op::kInsert : Op::kDelete);
        x = previousX;
        y = previousX - previousDiagonal;
      }
      std::reverse(ops.begin(), ops.end());
      return ops;
    }
  }
  return std::nullopt;
}

// The edit script for the whole texts: common first and last lines kept,
// the stretch between them searched, or replaced whole when that fails.
std::vector<Op> EditScript(Lines a, Lines b) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const Lines middleA = a.subspan(head, a.size() - head - tail);
  const Lines middleB = b.subspan(head, b.size() - head - tail);
  std::vector<Op> ops(head, Op::kKeep);
  if (std::optional<std::vector<Op>> middle = ShortestEdit(middleA, middleB)) {
    ops.insert(ops.end(), middle->begin(), middle->end());
  } else {
    ops.insert(ops.end(), middleA.size(), Op::kDelete);
    ops.insert(ops.end(), middleB.size(), Op::kInsert);
  }
  ops.insert(ops.end(), tail, Op::kKeep);
  return ops;
}

void WriteLine(std::ostream& out, char mark, std::string_view line) {
  out << mark << line;
  if (!line.ends_with('\n')) out << "\n\\ No newline at end of file\n";
}

// "start,count" of a hunk's side; an empty side starts at the line before.
std::string Range(std::size_t first, std::size_t count) {
  return std::to_string(count == 0 ? first : first + 1) + "," + std::to_string(count);
}

}  // namespace

void WriteUnifiedDiff(std::string_view before, std::string_view after, const std::string& name, std::ostream& out) {
  if (before == after) return;
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const std::vector<Op> ops = EditScript(a, b);
  out << "--- " << name << "\n+++ " << name << '\n';
  // The cursor: op `at` and the lines of a and b it stands at.
  std::size_t at = 0;
  std::size_t lineA = 0;
  std::size_t lineB = 0;
  const auto advance = [&](std::size_t to) {
    for (; at < to; ++at) {
      lineA += ops[at] != Op::kInsert;
      lineB += ops[at] != Op::kDelete;
    }
  };
  for (std::size_t change = 0; change < ops.size();) {
    if (ops[change] == Op::kKeep) {
      ++change;
      continue;
    }
    // A hunk runs from kContext ops before its first change to kContext
    // after its last, taking in changes less than 2 * kContext + 1 apart.
    std::size_t last = change;
    for (std::size_t next = change + 1; next < ops.size() && next <= last + 2 * kContext + 1; ++next) {
      if (ops[next] != Op::kKeep) last = next;
    }
    const std::size_t begin = change > kContext ? change - kContext : 0;
    const std::size_t end = std::min(ops.size(), last + 1 + kContext);
    advance(begin);
    std::size_t countA = 0;
    std::size_t countB = 0;
    for (std::size_t i = begin; i < end; ++i) {
      countA += ops[i] != Op::kInsert;
      countB += ops[i] != Op::kDelete;
    }
    out << "@@ -" << Range(lineA, countA) << " +" << Range(lineB, countB) << " @@\n";
    for (; at < end; ++at) {
      const Op op = ops[at];
      if (op == Op::kInsert) {
        WriteLine(out, '+', b[lineB]);
      } else {
        WriteLine(out, op == Op::kKeep ? ' ' : '-', a[lineA]);
      }
      lineA += op != Op::kInsert;
      lineB += op != Op::kDelete;
    }
    change = end;
  }
}

}  // namespace profilectl
