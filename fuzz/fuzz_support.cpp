/*
 * Reimplements the rules of profile text by plain scanning and compares the handler's answers with
 * the result; a difference ends the process through Fail. Walk finds the '[' positions, the header
 * and section searches build on it, and NextKeyLine with LiteralCleanValue reads the keys of a
 * body. ReferenceIndex stores what these read at one moment, while the other checks scan the
 * current text. Index lookups are therefore compared with that snapshot and text queries with the
 * live text, so callers must construct a new ReferenceIndex whenever the handler rebuilds its
 * index.
 */
#include "fuzz_support.h"

#include "index/section_index.h"
#include "text/header_table.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace fuzzing {
namespace {

using profile::Handler;
using text::TextView;

// NUL counts as a line end here, so the walk goes on behind an embedded NUL, while NextKeyLine
// stops at one.
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }
// Folds ASCII letters only and ignores the locale; bytes above 127 match just themselves.
char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// Where the walk goes from a position that holds no '[': to the next line
// end, then over one CR, one LF and (before the end) one NUL.
std::uint32_t NextLine(TextView text, std::uint32_t position) {
  while (position < text.length && !IsLineEnd(text.data[position])) ++position;
  // The order matters: CR LF NUL is passed in one step, but LF CR takes two, the CR then being a
  // line of its own. At least one byte is consumed at any line end, so Walk makes progress.
  if (position < text.length && text.data[position] == '\r') ++position;
  if (position < text.length && text.data[position] == '\n') ++position;
  if (position < text.length && text.data[position] == '\0') ++position;
  return position;
}

// Calls visit(position) at every '[' the walk meets from `start`; stops
// when visit returns true.
template <typename Visit>
void Walk(TextView text, std::uint32_t start, Visit&& visit) {
  std::uint32_t position = start;
  while (position < text.length) {
    if (text.data[position] == '[') {
      if (visit(position)) return;
      // Moves one byte, not one line, so each '[' of a run at the line's start is visited: "[[a]"
      // gives 0 and 1. In "[a][b]" the 'a' then sends the walk to the next line, and the second
      // '[' is not met.
      ++position;
    } else {
      position = NextLine(text, position);
    }
  }
}

// Where FindSection puts the body of a header whose ']' is at `close`:
// behind it and any run of line ends, spaces and tabs.
std::uint32_t BodyBehind(TextView text, std::uint32_t close) {
  // In "[a]", CR, LF, two spaces, "k=1" the ']' is at 2 and the body starts at 7. Blank lines are
  // crossed too, so an empty section's body may start at the next header, where the key reader
  // stops at once. A NUL is not crossed.
  std::uint32_t body = close + 1;
  while (body < text.length && (text.data[body] == '\n' || text.data[body] == '\r' || text.data[body] == ' ' ||
                                text.data[body] == '\t')) {
    ++body;
  }
  return body;
}

// Length of the folded match of `name` against the text behind `position`;
// the text's own NUL ends every match since names hold no NUL.
std::size_t FoldedMatch(TextView text, std::uint32_t position, const std::string& name) {
  // Callers compare the result with name.size(): equal means the whole name matched. An empty name
  // gives 0 and so matches everywhere.
  std::size_t matched = 0;
  while (matched < name.size() && position + matched < text.length &&
         Fold(text.data[position + matched]) == Fold(name[matched])) {
    ++matched;
  }
  return matched;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  // At most 200 bytes are shown. The loop variable is unsigned so that bytes above 127 escape to
  // two hex digits, which with the backslash, the x and the NUL fit the 8-byte buffer. The
  // backslash is escaped as well, to keep the output unambiguous.
  for (unsigned char c : bytes.substr(0, 200)) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return bytes.size() > 200 ? out + "..." : out;
}

std::string Offset(const Handler& handler, const char* pointer) {
  return pointer == nullptr ? std::string("null") : std::to_string(pointer - handler.View().data);
}

// Up to a line end or '=' from the start of the line that holds `position`.
std::string KeyAround(TextView text, std::uint32_t position) {
  // `position` must lie inside the text. In "a=1", LF, "key=2" position 8 goes back to 4 and
  // forward to the '=' at 7, giving "key". A name taken this way has a good chance of being a real
  // key, which random bytes seldom are.
  std::uint32_t start = position;
  while (start > 0 && !IsLineEnd(text.data[start - 1])) --start;
  std::uint32_t end = start;
  while (end < text.length && end - start < 300 && !IsLineEnd(text.data[end]) && text.data[end] != '=') ++end;
  return std::string(text.data + start, end - start);
}

}  // namespace

void Fail(const char* what, const std::string& detail) {
  // Printed before the abort, since nothing runs afterwards; the abort is what makes the fuzzer
  // keep the input.
  std::fprintf(stderr, "fuzz check failed: %s\n  %s\n", what, Printable(detail).c_str());
  std::abort();
}

// Lists the headers in text order, duplicates included, each as the offset of its '[' and the
// length of its name. A position in this list is the section index that GetSectionName takes.
std::vector<LiteralHeader> LiteralHeaders(TextView text) {
  std::vector<LiteralHeader> headers;
  // Every '[' before a line's first ']' (or line end) looks for that same
  // one, so the search is made once per line.
  std::uint32_t close = 0;
  Walk(text, 0, [&](std::uint32_t open) {
    // `close` still serves while `open` lies before it. In "[[a]" the first '[' finds close = 3
    // and gives the name "[a"; the second, at 1, reuses it and gives "a".
    if (open >= close) {
      close = open + 1;
      while (close < text.length && text.data[close] != ']' && !IsLineEnd(text.data[close])) ++close;
    }
    // The search may also have stopped at a line end or the end of the text; then the '[' has no
    // ']' on its line and is no header.
    if (close < text.length && text.data[close] == ']') {
      headers.push_back({open, close - open - 1});
    }
    return false;
  });
  return headers;
}

// Gives the offset of the body of the first header with this name, or -1. The result is 64 bits
// wide so that -1 cannot collide with a 32-bit offset.
std::int64_t LiteralFindSection(TextView text, const std::string& name) {
  std::int64_t found = -1;
  Walk(text, 0, [&](std::uint32_t open) {
    // Where the ']' must stand if the name fits exactly: for "a" and a '[' at 0 that is 2, so
    // "[a]" passes and "[ab]" fails.
    const std::uint32_t afterName = open + 1 + static_cast<std::uint32_t>(name.size());
    // The ']' is tested first: it is cheap, and in a long '[' run it
    // stands behind the name for one '[' only.
    if (afterName >= text.length || text.data[afterName] != ']' || FoldedMatch(text, open + 1, name) != name.size()) {
      return false;
    }
    found = BodyBehind(text, afterName);
    return true;
  });
  return found;
}

// Needs neither a closing ']' nor a full name, and returns the offset just behind the matched
// prefix: "ab" in "[abc]" gives 3. The walk starts at `from` itself, even in the middle of a line,
// and treats a '[' there as the start of a header.
std::int64_t LiteralFindNextSection(TextView text, const std::string& prefix, std::uint32_t from) {
  std::int64_t found = -1;
  Walk(text, from, [&](std::uint32_t open) {
    if (FoldedMatch(text, open + 1, prefix) != prefix.size()) return false;
    found = open + 1 + static_cast<std::int64_t>(prefix.size());
    return true;
  });
  return found;
}

// The order is comment, outer spaces, quotes, and quotes do not shield a ';'. The value "a\;b" ;
// x, with its quotes, becomes "a;b" with a space behind it, then loses the space and last the
// quotes, leaving a;b. Tabs are kept.
std::string LiteralCleanValue(std::string value, bool stripComment, bool stripQuotes) {
  if (stripComment) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != ';') continue;
      if (i > 0 && value[i - 1] == '\\') {
        value.erase(i - 1, 1);  // the ';' moves to i - 1; go on behind it
        --i;
        continue;
      }
      value.erase(i);
      break;
    }
  }
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  if (stripQuotes && !value.empty() && value.front() == '"' && value.back() == '"') {
    value.erase(0, 1);
    // A lone quote is both front and back and is already gone after the erase; pop_back on an
    // empty string is undefined.
    if (!value.empty()) value.pop_back();
  }
  return value;
}

namespace {

// Steps from `position` over the pieces of a body to its next key line;
// false once the body ends. `position` must not lie behind the text's NUL.
bool NextKeyLine(TextView text, std::uint32_t& position, LiteralKeyLine& line) {
  for (;;) {
    // Reads without a bounds test: the text has a NUL at text.length, which CheckInvariants
    // confirms, and no step below moves past a NUL.
    if (text.data[position] == '\0') return false;  // a NUL ends the text for the key reader
    const std::uint32_t start = position;
    while (position - start < PROFILE_MAX_KEY_LINE_LENGTH && !IsLineEnd(text.data[position])) ++position;
    const std::string piece(text.data + start, position - start);
    // A line longer than the limit L is read as several: with L + 5 characters the first piece has
    // L, the next character is dropped, and the last 4 form a key line of their own. For CR LF
    // this skips the CR, and the LF gives an empty piece.
    if (text.data[position] != '\0') ++position;  // CR, LF or the character behind a full piece
    const std::size_t equals = piece.find('=');
    const std::string keyPart = piece.substr(0, equals);
    // Only a '[' as the very first character ends the body. With a space before it, the piece is
    // read as a key.
    if (!keyPart.empty() && keyPart[0] == '[') return false;
    // Skips blank lines and lines that begin with '='; neither counts towards a key index.
    if (keyPart.empty()) continue;
    // Cleaned after the test for emptiness, so "; note" is still a key line, with an empty key,
    // and takes up an index.
    line.key = LiteralCleanValue(keyPart, true, false);
    line.hasEquals = equals != std::string::npos;
    line.rawValue = line.hasEquals ? piece.substr(equals + 1) : std::string();
    return true;
  }
}

// Every key line of the body that starts at `body`, in order.
std::vector<LiteralKeyLine> LiteralKeyLines(TextView text, std::uint32_t body) {
  std::vector<LiteralKeyLine> lines;
  for (LiteralKeyLine line; NextKeyLine(text, body, line);) lines.push_back(line);
  return lines;
}

// The index spells names in lower case while Fold goes to upper; both change ASCII letters only,
// so they agree on which names are equal.
std::string LowerCased(std::string_view bytes) {
  std::string lowered(bytes);
  for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return lowered;
}

// The index holds names, keys and values as GetSectionName and GetKeyAt
// leave them in buffers of these sizes.
constexpr std::size_t kNameBuffer = PROFILE_MAX_NAME_LENGTH + 1, kValueBuffer = PROFILE_MAX_VALUE_LENGTH + 1;
// A key too long for its buffer is cut, whereas ValueInBuffer turns a value that does not fit into
// an empty one.
std::string KeyInBuffer(const LiteralKeyLine& line) { return line.key.substr(0, kNameBuffer - 1); }
std::string ValueInBuffer(const LiteralKeyLine& line) {
  return line.hasEquals && line.rawValue.size() < kValueBuffer ? line.rawValue : std::string();
}

}  // namespace

// Counts key lines from the body's start, so index 0 is the first. On false `line` may hold the
// last line read and must not be used.
bool LiteralKeyAt(TextView text, const std::string& section, std::int32_t index, LiteralKeyLine& line) {
  const std::int64_t body = LiteralFindSection(text, section);
  if (body < 0 || index < 0) return false;
  std::uint32_t position = static_cast<std::uint32_t>(body);
  for (std::int32_t counter = 0; NextKeyLine(text, position, line); ++counter) {
    if (counter == index) return true;
  }
  return false;
}

// Skips leading white space, takes one optional sign, then digits up to the first other character:
// "  -12abc" gives -12, and text without digits gives 0.
std::int32_t LiteralNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Capping at INT_MAX + 1 on every digit keeps the product far from overflowing 64 bits, and
    // still lets "-2147483648" reach INT_MIN. Without the minus sign the same digits are clamped
    // to INT_MAX below.
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), std::int64_t{INT_MAX} + 1);
  }
  const std::int64_t number = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(number, INT_MIN, INT_MAX));
}

ReferenceIndex::ReferenceIndex(const Handler& handler) {
  const TextView text = handler.View();
  const std::vector<LiteralHeader> headers = LiteralHeaders(text);
  if (headers.empty()) {
    // A text without headers still has one entry, unnamed and with no body; CheckEquals expects
    // the same of the handler's index.
    entries_.push_back({false, std::string(), -1});
    return;
  }
  // FindSection with a header's name (as a name buffer holds it) finds the
  // first header of that name regardless of case; one map pass answers that
  // for every name. A name cut to the buffer finds only a header of exactly
  // the cut length, so a header with a longer name is never the one found.
  std::unordered_map<std::string, std::uint32_t> firstBody;
  for (const LiteralHeader& header : headers) {
    if (header.length >= kNameBuffer) continue;
    // emplace keeps the value already there, which is what makes the first of several equal names
    // win.
    firstBody.emplace(LowerCased(header.Name(text)), BodyBehind(text, header.position + 1 + header.length));
  }
  // Headers of one name, and a run of '[' before one ']', share a body:
  // each body is read once, and its keys are kept once.
  for (const LiteralHeader& header : headers) {
    const std::string_view name(text.data + header.position + 1, std::min<std::size_t>(header.length, kNameBuffer - 1));
    Entry entry{true, LowerCased(name), -1};
    const auto found = firstBody.find(entry.name);
    if (found != firstBody.end()) {
      // Stays -1 when the cut name belongs to no header; KeysOf then gives no keys for the entry.
      entry.body = found->second;
      const auto [slot, fresh] = keysOfBody_.try_emplace(found->second);
      if (fresh) {
        for (const LiteralKeyLine& line : LiteralKeyLines(text, found->second)) {
          // ValueInBuffer comes before the cleaning: a raw value too long for the buffer is stored
          // empty, even if removing its comment would have made it fit.
          slot->second.push_back({LowerCased(KeyInBuffer(line)), LiteralCleanValue(ValueInBuffer(line), true, true)});
        }
      }
    }
    entries_.push_back(std::move(entry));
  }
}

// The constructor makes a slot for every body it assigns, so at() finds one for each entry with a
// body. The reference lives as long as this object.
const std::vector<ReferenceIndex::Key>& ReferenceIndex::KeysOf(const Entry& entry) const {
  static const std::vector<Key> kNone;
  return entry.body < 0 ? kNone : keysOfBody_.at(static_cast<std::uint32_t>(entry.body));
}

// The text must be the one this object was constructed from, because entry.body is used as an
// offset into it.
void ReferenceIndex::CheckKeyAt(Handler& handler) const {
  ::ProfileHandler* host = profile::ToHost(&handler);
  const ProfileHandlerInterface& vt = *host->vtable;
  const TextView text = handler.View();
  // Up to nine entries, spread over the index and the last one always; in
  // each the first, middle and last key and one past the end. A call reads
  // its body from the start, so the whole sample costs a few body reads.
  const std::size_t stride = entries_.size() / 8 + 1;
  std::vector<LiteralKeyLine> lines;
  std::int64_t linesBody = -1;  // the body `lines` was read from; -1 holds no lines
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    const Entry& entry = entries_[e];
    if (!entry.named || (e % stride != 0 && e + 1 != entries_.size())) continue;
    if (entry.body != linesBody) {
      lines = entry.body < 0 ? std::vector<LiteralKeyLine>()
                             : LiteralKeyLines(text, static_cast<std::uint32_t>(entry.body));
      linesBody = entry.body;
    }
    const auto count = static_cast<std::int32_t>(lines.size());
    // For an empty body this gives 0, 0, -1 and 0: the -1 is skipped and the others equal the
    // count, so each call must fail. With one key it gives 0 three times and then 1.
    for (const std::int32_t index : {0, count / 2, count - 1, count}) {
      if (index < 0) continue;
      // The sizes must be those KeyInBuffer and ValueInBuffer assume. Both buffers start empty,
      // matching the empty value expected of a key line without '='.
      char key[kNameBuffer] = "", value[kValueBuffer] = "";
      const bool got = vt.GetKeyAt(host, entry.name.c_str(), index, key, sizeof key, value, sizeof value);
      const std::string where = entry.name + " #" + std::to_string(index);
      if (index == count) {
        Check(!got, "GetKeyAt reports a key line the literal reader does not", where);
        continue;
      }
      const LiteralKeyLine& line = lines[static_cast<std::size_t>(index)];
      Check(got && KeyInBuffer(line) == key, "GetKeyAt differs from the literal reader", where + ": " + line.key);
      Check(ValueInBuffer(line) == value, "GetKeyAt's value differs from the literal reader",
            where + ": " + line.rawValue);
    }
  }
}

// Leaves `value` untouched on false. Stored names and keys are already cut to the limit, and a
// longer argument is refused outright.
bool ReferenceIndex::Find(const std::string& section, const std::string& key, std::string& value) const {
  if (section.size() > PROFILE_MAX_NAME_LENGTH || key.size() > PROFILE_MAX_NAME_LENGTH) return false;
  const std::string wantedSection = LowerCased(section), wantedKey = LowerCased(key);
  for (const Entry& entry : entries_) {
    if (!entry.named || entry.name != wantedSection) continue;
    for (const Key& candidate : KeysOf(entry)) {
      // The first of equal keys wins: with k=1 and then K=2 the answer is "1".
      if (candidate.key == wantedKey) {
        value = candidate.value;
        return true;
      }
    }
    // The first section of that name decides, so a key missing there is not looked for under a
    // later header.
    return false;
  }
  return false;
}

// Needs no length test: stored names are at most PROFILE_MAX_NAME_LENGTH long, so a longer one
// equals none of them.
bool ReferenceIndex::HasSection(const std::string& name) const {
  const std::string wanted = LowerCased(name);
  for (const Entry& entry : entries_) {
    if (entry.named && entry.name == wanted) return true;
  }
  return false;
}

void ReferenceIndex::CheckEquals(const Handler& handler) const {
  Check(handler.Index() != nullptr, "no index after a rebuild");
  const section_index::SectionIndex& index = *handler.Index();
  // Must pass before the loop, which uses the same positions in both indexes; the key count is
  // compared ahead of the inner loop for the same reason.
  Check(index.EntryCount() == entries_.size(), "the index has another number of entries",
        std::to_string(index.EntryCount()) + " != " + std::to_string(entries_.size()));
  for (std::uint32_t e = 0; e < entries_.size(); ++e) {
    const Entry& expected = entries_[e];
    Check(index.EntryHasName(e) == expected.named, "an index entry is named where it should not be, or not");
    if (!expected.named) continue;
    Check(index.EntryName(e) == expected.name, "an index entry has another name", expected.name);
    const std::vector<Key>& keys = KeysOf(expected);
    Check(index.KeyCount(e) == keys.size(), "an index entry has another number of keys",
          expected.name + ": " + std::to_string(index.KeyCount(e)) + " != " + std::to_string(keys.size()));
    // The details are put together only for a failure: a run of '[' makes
    // hundreds of entries share one body's keys and values.
    for (std::uint32_t k = 0; k < keys.size(); ++k) {
      if (index.Key(e, k) != keys[k].key) Fail("an index key differs", keys[k].key);
      if (index.Value(e, k) != keys[k].value) {
        Fail("an index value differs", keys[k].key + "=" + keys[k].value + " vs " + std::string(index.Value(e, k)));
      }
    }
  }
}

// The heap block has exactly the stated size, so a write one byte too far leaves the allocation. A
// negative size allocates nothing but is kept in size_, to be passed on as it is. The 'x' filling
// shows later whether a call wrote anything.
ExactBuffer::ExactBuffer(std::int64_t size)
    : size_(size), bytes_(new char[static_cast<std::size_t>(size > 0 ? size : 0)]) {
  if (size > 0) std::memset(bytes_.get(), 'x', static_cast<std::size_t>(size));
}

bool ExactBuffer::Terminated() const {
  return size_ > 0 && std::memchr(bytes_.get(), '\0', static_cast<std::size_t>(size_)) != nullptr;
}

// The limits, and the longest indexed value SetString compares with a new one.
constexpr std::int32_t kName = PROFILE_MAX_NAME_LENGTH, kValue = PROFILE_MAX_VALUE_LENGTH,
                       kLine = PROFILE_MAX_KEY_LINE_LENGTH, kCompared = 1023;

// Half of the draws come from the edges, which a uniform draw from -4 to 5000 would rarely hit.
std::int32_t Arguments::BufferSize() {
  // Small sizes, and for each limit a byte short of its string and NUL, exactly their size and a byte more.
  static constexpr std::int32_t kEdges[] = {INT_MIN,   -2, -1, 0, 1, 2, 3, 8,
                                            kName,     kName + 1,     kName + 2,
                                            kCompared, kCompared + 1, kCompared + 2,
                                            kValue,    kValue + 1,    kValue + 2,
                                            kLine,     kLine + 1,     4096};
  if (in_.ConsumeBool()) return in_.PickValueInArray(kEdges);
  return in_.ConsumeIntegralInRange<std::int32_t>(-4, 5000);
}

// Draws a valid index, one at the border of `count`, an extreme, or any int. Without items the
// first case gives 0, which is then out of range.
std::int32_t Arguments::Index(std::int32_t count) {
  switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return count > 0 ? in_.ConsumeIntegralInRange<std::int32_t>(0, count - 1) : 0;
    case 1: return count + in_.ConsumeIntegralInRange<std::int32_t>(-1, 1);
    case 2: return in_.PickValueInArray({INT_MIN, -1, INT_MAX});
    default: return in_.ConsumeIntegral<std::int32_t>();
  }
}

std::string Arguments::LimitLength(char fill) {
  static constexpr std::size_t kLimits[] = {kName - 1,  kName,  kName + 1,  kCompared - 1, kCompared, kCompared + 1,
                                            kValue - 1, kValue, kValue + 1, kLine - 1,     kLine,     kLine + 1};
  // A NUL as fill would leave an empty string once the name is cut at its first NUL, and the
  // chosen length would be lost.
  return std::string(in_.PickValueInArray(kLimits), fill == '\0' ? 'n' : fill);
}

// Takes names mostly from the current text, so that lookups hit existing sections and keys, and
// otherwise limit-length, empty or random ones.
std::string Arguments::Name(Handler& handler) {
  const TextView text = handler.View();
  std::string name;
  switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
      const std::vector<LiteralHeader> headers = LiteralHeaders(text);
      if (!headers.empty()) name = headers[in_.ConsumeIntegralInRange<std::size_t>(0, headers.size() - 1)].Name(text);
      break;
    }
    case 1:
      if (!text.empty()) name = KeyAround(text, in_.ConsumeIntegralInRange<std::uint32_t>(0, text.length - 1));
      break;
    case 2: name = LimitLength(in_.ConsumeIntegral<char>()); break;
    case 3: break;
    default: name = in_.ConsumeRandomLengthString(64); break;
  }
  // Cuts at the first NUL, so that the literal searches, which use the string's size, get the same
  // name as a call that takes a C string.
  name = name.c_str();  // what the handler sees of it
  // Swapping the case half of the time exercises lookups that must ignore it.
  if (in_.ConsumeBool()) {
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return name;
}

std::string Arguments::Value() {
  std::string value;
  switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: value = LimitLength(in_.ConsumeIntegral<char>()); break;
    case 1: {
      const int count = in_.ConsumeIntegralInRange<int>(0, 12);
      for (int i = 0; i < count; ++i) {
        // Doubled commas put empty items into the list.
        if (i > 0) value += in_.ConsumeBool() ? "," : ",,";
        value += std::to_string(Int());
      }
      break;
    }
    default: value = in_.ConsumeRandomLengthString(80); break;
  }
  return value.c_str();
}

std::int32_t Arguments::Int() {
  if (in_.ConsumeBool()) return in_.PickValueInArray({INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX});
  return in_.ConsumeIntegral<std::int32_t>();
}

// Takes the length from the view because the text may hold NULs, at which a C string would end. A
// handler without text gives an empty string.
std::string TextOf(Handler& handler) {
  ::ProfileHandler* host = profile::ToHost(&handler);
  const char* text = host->vtable->GetText(host);
  return text == nullptr ? std::string() : std::string(text, handler.View().length);
}

// Valid only right after a rebuild, since the comparison index is built from the current text and
// an edit may since have changed that.
void CheckIndexEqualsBuild(const Handler& handler) {
  if (handler.Index() == nullptr) return;
  const section_index::SectionIndex& index = *handler.Index();
  text::HeaderTable headers;
  headers.Rebuild(handler.View());
  const auto built = section_index::SectionIndex::Build(handler.View(), headers);
  Check(index.EntryCount() == built->EntryCount(), "the index has another number of entries than a build");
  for (std::uint32_t e = 0; e < built->EntryCount(); ++e) {
    Check(index.EntryHasName(e) == built->EntryHasName(e) && index.EntryName(e) == built->EntryName(e),
          "an index entry differs from a build's", std::string(built->EntryName(e)));
    const std::string name(built->EntryName(e));
    // Lookups are asked as well as the stored entries: with duplicate names or keys the lists
    // could agree while a lookup picks another one.
    Check(index.HasSection(name.c_str()) == built->HasSection(name.c_str()), "HasSection differs from a build's",
          name);
    Check(index.KeyCount(e) == built->KeyCount(e), "an entry has another number of keys than a build's", name);
    for (std::uint32_t k = 0; k < built->KeyCount(e); ++k) {
      const std::string key(built->Key(e, k));
      if (index.Key(e, k) != key || index.Value(e, k) != built->Value(e, k)) {
        Fail("an index key or value differs from a build's", name + ": " + key);
      }
      if (index.Find(name.c_str(), key.c_str()) != built->Find(name.c_str(), key.c_str())) {
        Fail("a lookup differs from a build's", name + ": " + key);
      }
    }
  }
}

// Uses only the text and the queries that scan it, not the index, so it may run after any
// operation, including edits the index has not caught up with.
void CheckInvariants(Handler& handler) {
  ::ProfileHandler* host = profile::ToHost(&handler);
  const ProfileHandlerInterface& vt = *host->vtable;
  const TextView held = handler.View();
  if (held.data == nullptr) {
    Check(held.length == 0, "no text but a length");
  } else {
    // The key reader and every host that takes the text as a C string rely on this NUL; the
    // capacity must have room for it.
    Check(held.data[held.length] == '\0', "text not NUL-terminated at textLength", TextOf(handler));
    Check(handler.TextCapacity() >= held.length + 1, "textCapacity below textLength + 1");
  }
  // The flags as a host reads them, from the fields the handler begins with.
  const auto& fields = *reinterpret_cast<const profile::HostFields*>(host);
  Check(fields.dirty <= 1 && fields.encrypted <= 1, "a flag other than 0 or 1");
  Check(vt.GetText(host) == handler.View().data, "GetText is not the text");

  const TextView text = handler.View();
  const std::vector<LiteralHeader> headers = LiteralHeaders(text);
  const std::int32_t count = vt.GetSectionCount(host);
  Check(count == static_cast<std::int32_t>(headers.size()), "GetSectionCount differs from the walk",
        std::to_string(count) + " != " + std::to_string(headers.size()) + " in " + TextOf(handler));
  // Up to 64 names and 8 FindSection searches, spread over the text and
  // the last one always: a long '[' run holds thousands of long names, and
  // each literal search walks the whole text.
  const std::size_t nameStride = headers.size() / 64 + 1, findStride = headers.size() / 8 + 1;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const bool last = i + 1 == headers.size();
    if (i % nameStride != 0 && !last) continue;
    const std::string expectedName = headers[i].Name(text);
    // The name and its NUL fill the buffer exactly, the smallest size that holds the name uncut.
    ExactBuffer name(static_cast<std::int64_t>(expectedName.size()) + 1);
    Check(vt.GetSectionName(host, static_cast<std::int32_t>(i), name.get(), static_cast<std::int32_t>(name.size())),
          "GetSectionName fails for an index below the count");
    Check(expectedName == name.get(), "GetSectionName differs from the walk", expectedName);
    // Reached only for names the first stride selected. With 100 headers the strides are 2 and 13,
    // so sections 0, 26, 52, 78 and 99 are searched.
    if (i % findStride != 0 && !last) continue;
    const char* body = vt.FindSection(host, expectedName.c_str());
    // Searched anew instead of using this header's own body, since with duplicate names
    // FindSection answers with the first.
    const std::int64_t expected = LiteralFindSection(text, expectedName);
    Check(body == (expected < 0 ? nullptr : text.data + expected), "FindSection differs from the walk",
          expectedName + " at " + Offset(handler, body) + " != " + std::to_string(expected));
  }
  char unused[1];
  Check(!vt.GetSectionName(host, count, unused, 1), "GetSectionName succeeds at the count");
  Check(!vt.GetSectionName(host, -1, unused, 1), "GetSectionName succeeds at -1");

  // Every header line, in order, through FindNextSection with an empty prefix.
  const char* from = nullptr;
  // With an empty prefix each hit lies just behind a '[', so passing it back moves on to the next.
  // The limit bounds the work on one text.
  for (int visited = 0; visited < 100000; ++visited) {
    const char* next = vt.FindNextSection(host, "", from);
    const std::int64_t expected =
        LiteralFindNextSection(text, "", from == nullptr ? 0 : static_cast<std::uint32_t>(from - text.data));
    Check(next == (expected < 0 ? nullptr : text.data + expected), "FindNextSection differs from the walk",
          Offset(handler, next) + " != " + std::to_string(expected));
    if (next == nullptr) break;
    from = next;
  }
}

// Draws one query and checks it against either `index`, the state of the last rebuild, or the
// literal reading of the current text, depending on which of the two the query answers from.
void RunQuery(Handler& handler, const ReferenceIndex& index, Arguments& args) {
  ::ProfileHandler* host = profile::ToHost(&handler);
  const ProfileHandlerInterface& vt = *host->vtable;
  FuzzedDataProvider& in = args.in();
  const TextView text = handler.View();

  switch (in.ConsumeIntegralInRange<int>(0, 13)) {
    case 0: {
      const std::string section = args.Name(handler), key = args.Name(handler);
      ExactBuffer out(args.BufferSize());
      const bool got = vt.GetString(host, section.c_str(), key.c_str(), out.get(), static_cast<std::int32_t>(out.size()));
      std::string expected;
      // The value and its NUL must both fit: "abc" needs a size of at least 4. A lookup that finds
      // nothing must fail whatever the size.
      const bool fits = index.Find(section, key, expected) && out.size() > static_cast<std::int64_t>(expected.size());
      Check(got == fits, "GetString differs from the reference index", section + "/" + key + " = " + expected);
      if (got) {
        Check(expected == out.get(), "GetString copies another value", section + "/" + key + " = " + expected);
      } else if (out.size() > 0) {
        // A failed call must leave the filling whole, so every byte is still 'x'.
        Check(std::memchr(out.get(), '\0', static_cast<std::size_t>(out.size())) == nullptr &&
                  std::string(out.get(), static_cast<std::size_t>(out.size())) ==
                      std::string(static_cast<std::size_t>(out.size()), 'x'),
              "a failed GetString wrote into the buffer");
      }
      break;
    }
    case 1: {
      const std::string section = args.Name(handler), key = args.Name(handler);
      // The values are not compared in this case or the next two. Arrays of exactly the needed
      // size expose a write past the end.
      std::unique_ptr<std::int32_t[]> rect(new std::int32_t[4]);
      vt.GetRect(host, section.c_str(), key.c_str(), rect.get());
      break;
    }
    case 2: {
      const std::string section = args.Name(handler), key = args.Name(handler);
      std::unique_ptr<std::int32_t[]> point(new std::int32_t[2]);
      vt.GetPoint(host, section.c_str(), key.c_str(), point.get());
      break;
    }
    case 3: {
      const std::string section = args.Name(handler), key = args.Name(handler);
      std::unique_ptr<std::uint32_t[]> color(new std::uint32_t[1]);
      vt.GetColor(host, section.c_str(), key.c_str(), color.get());
      break;
    }
    case 4: {
      const std::string section = args.Name(handler), key = args.Name(handler);
      const std::int32_t fallback = args.Int();
      std::string value;
      // The fallback stands for a missing or overlong value, not for text without digits: a value
      // of "abc" must give 0.
      const bool fits = index.Find(section, key, value) && value.size() <= PROFILE_MAX_SINGLE_VALUE_LENGTH;
      const std::int32_t expected = fits ? LiteralNumber(value) : fallback;
      Check(vt.GetInt(host, section.c_str(), key.c_str(), fallback) == expected, "GetInt differs from the reference",
            section + "/" + key + " = " + value);
      break;
    }
    case 5: {
      // The two-call protocol: count first, then exactly that many ints.
      const std::string section = args.Name(handler), key = args.Name(handler);
      // Starts at a number the call cannot leave by chance, so a count that was not written shows
      // up.
      std::int32_t count = -7;
      const bool found = vt.GetIntList(host, nullptr, section.c_str(), key.c_str(), &count);
      std::string value;
      const bool expected = index.Find(section, key, value) && value.size() <= PROFILE_MAX_LIST_VALUE_LENGTH;
      Check(found == expected, "GetIntList finds what the reference does not, or not what it does", value);
      if (!found) {
        Check(count == 0, "GetIntList fails with a count other than 0");
        break;
      }
      // Empty items count: "1,,2" gives 3, and an empty value gives 1.
      Check(count == 1 + static_cast<std::int32_t>(std::count(value.begin(), value.end(), ',')),
            "GetIntList's count is not the number of commas plus one", value);
      std::unique_ptr<std::int32_t[]> ints(new std::int32_t[static_cast<std::size_t>(count)]);
      std::int32_t again = -7;
      Check(vt.GetIntList(host, ints.get(), section.c_str(), key.c_str(), &again) && again == count,
            "GetIntList's second call differs from its first");
      break;
    }
    case 6: {
      const std::string section = args.Name(handler), key = args.Name(handler);
      std::int32_t count = -7, maxLen = -7;
      const bool found = vt.GetStringList(host, nullptr, section.c_str(), key.c_str(), &count, &maxLen);
      if (!found) {
        // The two outputs differ on failure: the count is set to 0, but the maximum length must
        // keep its starting value.
        Check(count == 0 && maxLen == -7, "GetStringList fails with a count, or writes outMaxLen");
        break;
      }
      constexpr std::int32_t kMost = PROFILE_MAX_LIST_VALUE_LENGTH + 1;  // items, and bytes of one with its NUL
      // A value made of commas alone gives one item more than its length, and a value without
      // commas gives one item that needs a byte more for its NUL; both bounds are therefore the
      // limit plus one.
      Check(count >= 1 && count <= kMost && maxLen >= 1 && maxLen <= kMost, "GetStringList sizes out of range",
            std::to_string(count) + " items of " + std::to_string(maxLen));
      std::vector<std::unique_ptr<ExactBuffer>> items;
      std::vector<char*> pointers;
      for (std::int32_t i = 0; i < count; ++i) {
        // One block per item, so that running over one item cannot land unnoticed in the next.
        items.push_back(std::make_unique<ExactBuffer>(maxLen));
        pointers.push_back(items.back()->get());
      }
      std::int32_t againCount = -7, againMaxLen = -7;
      Check(vt.GetStringList(host, pointers.data(), section.c_str(), key.c_str(), &againCount, &againMaxLen) &&
                againCount == count && againMaxLen == maxLen,
            "GetStringList's second call differs from its first");
      for (const auto& item : items) Check(item->Terminated(), "GetStringList item without a NUL");
      break;
    }
    case 7: {
      const std::string name = args.Name(handler);
      const char* body = vt.FindSection(host, name.c_str());
      const std::int64_t expected = LiteralFindSection(text, name);
      Check(body == (expected < 0 ? nullptr : text.data + expected), "FindSection differs from the walk",
            name + " at " + Offset(handler, body) + " != " + std::to_string(expected) + " in " + TextOf(handler));
      break;
    }
    case 8: {
      const std::string prefix = args.Name(handler);
      std::uint32_t offset = 0;
      const char* from = nullptr;
      if (text.data != nullptr && in.ConsumeBool()) {
        // Any offset up to and including the length is allowed, so a search may start inside a
        // name or at the final NUL. A null start means offset 0.
        offset = in.ConsumeIntegralInRange<std::uint32_t>(0, text.length);
        from = text.data + offset;
      }
      const char* next = vt.FindNextSection(host, prefix.c_str(), from);
      const std::int64_t expected = LiteralFindNextSection(text, prefix, offset);
      Check(next == (expected < 0 ? nullptr : text.data + expected), "FindNextSection differs from the walk",
            prefix + " from " + std::to_string(offset) + ": " + Offset(handler, next) +
                " != " + std::to_string(expected) + " in " + TextOf(handler));
      break;
    }
    case 9:
      Check(vt.GetSectionCount(host) == static_cast<std::int32_t>(LiteralHeaders(text).size()),
            "GetSectionCount differs from the walk");
      break;
    case 10: {
      const std::vector<LiteralHeader> headers = LiteralHeaders(text);
      const std::int32_t sectionIndex = args.Index(static_cast<std::int32_t>(headers.size()));
      ExactBuffer out(args.BufferSize());
      const bool got = vt.GetSectionName(host, sectionIndex, out.get(), static_cast<std::int32_t>(out.size()));
      const bool exists = sectionIndex >= 0 && sectionIndex < static_cast<std::int32_t>(headers.size());
      if (!exists) {
        Check(!got, "GetSectionName succeeds for an index out of range", std::to_string(sectionIndex));
      } else if (got && out.size() > 0) {
        const std::string name = headers[static_cast<std::size_t>(sectionIndex)].Name(text);
        Check(out.Terminated(), "GetSectionName leaves no NUL in the buffer");
        // rfind with position 0 tests whether the name starts with the buffer's content.
        Check(name.rfind(out.get(), 0) == 0, "GetSectionName writes something other than the name or its start",
              name);
        if (out.size() > static_cast<std::int64_t>(name.size())) {
          Check(name == out.get(), "GetSectionName cuts a name that fits", name);
        }
      }
      break;
    }
    case 11: {
      const std::string name = args.Name(handler);
      Check(vt.HasSection(host, name.c_str()) == index.HasSection(name), "HasSection differs from the reference index",
            name);
      break;
    }
    case 12: {
      const std::string section = args.Name(handler);
      // The number of keys is not known at this point; 64 merely centres the draws, and the
      // literal reader below decides whether the index exists.
      const std::int32_t keyIndex = args.Index(64);
      ExactBuffer key(args.BufferSize());
      const bool withValue = in.ConsumeBool();
      ExactBuffer value(withValue ? args.BufferSize() : 0);
      // Terminated beforehand, so the check after the call also holds when no value is written,
      // and fails if the call overwrites the NUL without leaving another.
      if (value.size() > 0) value.get()[0] = '\0';
      const bool got = vt.GetKeyAt(host, section.c_str(), keyIndex, key.get(), static_cast<std::int32_t>(key.size()),
                                   withValue ? value.get() : nullptr, static_cast<std::int32_t>(value.size()));
      if (value.size() > 0) Check(value.Terminated(), "GetKeyAt leaves no NUL in the value buffer");
      LiteralKeyLine line;
      const bool exists = LiteralKeyAt(text, section, keyIndex, line);
      if (!exists) {
        Check(!got, "GetKeyAt reports a key line the literal reader does not", section + " #" + std::to_string(keyIndex));
        break;
      }
      // Success is required only when the whole key and its NUL fit. In a smaller buffer a
      // reported key must be the start of the real one, and the value is not compared.
      if (key.size() > static_cast<std::int64_t>(line.key.size())) {
        Check(got && line.key == key.get(), "GetKeyAt differs from the literal reader",
              section + " #" + std::to_string(keyIndex) + ": " + line.key);
        if (withValue && line.hasEquals && value.size() > static_cast<std::int64_t>(line.rawValue.size())) {
          Check(line.rawValue == value.get(), "GetKeyAt's value differs from the literal reader", line.rawValue);
        }
      } else if (got && key.size() > 0) {
        Check(key.Terminated() && line.key.rfind(key.get(), 0) == 0, "GetKeyAt writes something other than the key's start");
      }
      break;
    }
    default: {
      Check(vt.GetText(host) == text.data, "GetText is not the text");
      // Set to a known address, so that a write to the output, even of null, is noticed.
      void* untouched = &handler;
      Check(vt.QueryInterface(host, text.data, &untouched) == PROFILE_E_NOTIMPL && untouched == &handler,
            "QueryInterface answers or writes its output");
      Check(vt.AddRef(host) == 0 && vt.Release(host) == 0, "AddRef or Release counts");
      break;
    }
  }
}

}  // namespace fuzzing
