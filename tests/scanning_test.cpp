// The text scanners and the handler's scanning operations, quirks included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/handler_internals.h"
#include "support/test_handler.h"
#include "text/scanning.h"

namespace {

using testing_support::HandlerInternals;
using testing_support::TestHandler;

// Fixture for the tests that go through a handler: a test loads a text with Load, then queries it
// through handler(). Returned pointers lead into the handler's text, so tests compare them as
// offsets or read on from them; a new Load in the same test replaces the text and ends the use of
// earlier pointers.
class Scanning : public ::testing::Test {
 protected:
  void Load(const std::string& text) {
    // The size is passed explicitly, so NUL bytes inside the text are loaded as part of it instead
    // of ending it.
    handle_->OpenMemory(handle_.host(), text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
  }
  // The handler whose scanning operations are under test.
  const profile::Handler& handler() const { return handle_.handler(); }
  // Offset of a returned pointer in the text, or -1 for null.
  std::int64_t Offset(const char* at) const { return at == nullptr ? -1 : at - handler().View().data; }

  // Collects the section names by index. The expectation inside the loop ties the two operations
  // together: an index below GetSectionCount must have a name that GetSectionName can give.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < handler().GetSectionCount(); ++i) {
      char name[256];
      EXPECT_TRUE(handler().GetSectionName(i, name, sizeof name));
      names.emplace_back(name);
    }
    return names;
  }

  // Enumerates as a host would, raising the index until GetKeyAt returns false. There is no
  // separate count of keys, so a missing section and an empty one both give an empty list.
  std::vector<std::pair<std::string, std::string>> Keys(const char* section) {
    std::vector<std::pair<std::string, std::string>> keys;
    char key[256];
    char value[2048];
    for (std::int32_t i = 0; handler().GetKeyAt(section, i, key, sizeof key, value, sizeof value); ++i) {
      keys.emplace_back(key, value);
    }
    return keys;
  }

  TestHandler handle_;
};

TEST(FoldUpper, FoldsOnlyAsciiLowerCaseLetters) {
  EXPECT_EQ(text::FoldUpper('a'), 'A');
  EXPECT_EQ(text::FoldUpper('z'), 'Z');
  EXPECT_EQ(text::FoldUpper('A'), 'A');
  // In ASCII '[' comes directly behind 'Z' and '{' directly behind 'z', so these two catch a range
  // check that is off by one. The high byte must stay as it is, although Latin-1 would fold 0xE4
  // to 0xC4.
  EXPECT_EQ(text::FoldUpper('['), '[');
  EXPECT_EQ(text::FoldUpper('{'), '{');
  EXPECT_EQ(text::FoldUpper('\xE4'), '\xE4');
}

// Every place of a CR, LF or NUL in lines of up to 200 bytes, with limits
// before, at and behind it, among other bytes: letters, and the other low
// bytes (a tab among them) and high ones a step may hold without a line end.
TEST(FindLineEnd, FindsTheFirstLineEndBeforeTheLimit) {
  for (const std::string filler : {"x", "\t", "\x01\x0b\x0c\x0e", "\x80\xff"}) {
    for (const char end : {'\r', '\n', '\0'}) {
      for (std::uint32_t at = 0; at <= 200; ++at) {
        std::string text(210, 'x');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = filler[i % filler.size()];
        text[at] = end;
        if (at + 3 < text.size()) text[at + 3] = '\n';  // a later one never answers
        const text::TextView view{text.data(), static_cast<std::uint32_t>(text.size())};
        // Starting on the line end itself must still find it, so the start is inclusive.
        for (const std::uint32_t from : {0u, at / 2, at}) {
          // With the limit equal to `at` the line end lies outside the range and the answer is the
          // limit; with `at + 1` it is the last byte inside. Both give the same number, so a
          // search that runs past its limit shows up through the '\n' three bytes later.
          for (const std::uint32_t limit : {at, at + 1, static_cast<std::uint32_t>(text.size())}) {
            ASSERT_EQ(text::FindLineEnd(view, from, limit), std::min(at, limit))
                << int{end} << " at " << at << " from " << from << " among " << int{filler[0]};
          }
        }
      }
    }
  }
}

// The lines of `text` as ForEachLine gives them: begin, end and sign of each.
std::vector<std::uint32_t> LinesOf(const std::string& text) {
  // The result is flat, three numbers to a line: line n has its begin at 3n, its end at 3n + 1 and
  // its sign at 3n + 2. The tests below step through it by three.
  std::vector<std::uint32_t> lines;
  text::ForEachLine(text::TextView{text.data(), static_cast<std::uint32_t>(text.size())},
                    [&](std::uint32_t begin, std::uint32_t end, std::uint32_t sign) {
                      lines.insert(lines.end(), {begin, end, sign});
                    });
  return lines;
}

// Lines against a walk byte by byte, over texts of line ends, '=' and
// spaces placed at random among other bytes, so that they fall on every
// place within and across the thirty-two-byte steps: each line with its
// first '=' or its end, never a later '='.
TEST(ForEachLine, GivesEveryLineWithItsFirstEqualsSignOrItsEnd) {
  // The seed is fixed, so a failing round number leads back to the same text on the next run.
  std::mt19937 random(7);
  const char alphabet[] = {'a', '=', '=', '\r', '\n', '\0', ' ', ' ', 'b', 'c', 'd', 'e', 'f'};
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 300, 'x');
    // The spread decides how many entries of the alphabet take part. With 2 the text is made of
    // 'a' and '=' alone, so it is one line; from 4 on line ends come in, and larger spreads add
    // spaces and thin out the special bytes.
    const std::size_t spread = 2 + random() % (sizeof alphabet - 2);
    for (char& byte : text) byte = alphabet[random() % spread];
    std::vector<std::uint32_t> expected;  // begin, end, first '=' or end
    std::uint32_t begin = 0;
    std::uint32_t equals = 0;
    bool seen = false;
    // The walk goes one place beyond the text to close a last line without a line end. `last` has
    // to be tested first: a std::string reads as NUL at its size, which would otherwise count as a
    // line end and add an empty line to texts that end in one.
    for (std::uint32_t at = 0; at <= text.size(); ++at) {
      const bool last = at == text.size();
      if (!last && text[at] == '=' && !seen) {
        equals = at;
        seen = true;
      }
      if (last ? begin < at : text[at] == '\r' || text[at] == '\n' || text[at] == '\0') {
        // CR and LF each end a line, so a CR LF pair leaves an empty line between them: "a\r\n"
        // gives {0, 1, 1} and {2, 2, 2}.
        expected.insert(expected.end(), {begin, at, seen ? equals : at});
        begin = at + 1;
        seen = false;
      }
    }
    const std::vector<std::uint32_t> lines = LinesOf(text);
    ASSERT_EQ(lines.size(), expected.size()) << "round " << round;
    for (std::size_t i = 0; i < lines.size(); i += 3) {
      ASSERT_EQ(lines[i], expected[i]) << "round " << round;
      ASSERT_EQ(lines[i + 1], expected[i + 1]) << "round " << round;
      // A sign equal to the end is accepted even where the line holds an '=', so callers of
      // ForEachLine may not take it as proof that there is none. Any other sign must be the first
      // '=' of the line. For "a=b=c" at offset 0 the signs 1 and 5 pass, and 3 fails.
      if (lines[i + 2] != lines[i + 1]) {
        ASSERT_EQ(lines[i + 2], expected[i + 2]) << "round " << round;
      }
    }
  }
}

// A space on either side of an '=' lies in the step of the '=', so lines
// of "key = value", of every length and at every place, all get their
// first '=', also among lines without spaces.
TEST(ForEachLine, GivesTheFirstEqualsSignOfEveryLineWithSpacesAroundIt) {
  std::string text;
  std::vector<std::uint32_t> expected;
  for (std::uint32_t length = 1; length < 70; ++length) {
    // The first form has a second '=' behind the value, which would show up if a later sign were
    // given. The lines are joined into one text, so their growing lengths shift where each next
    // '=' falls.
    for (const char* form : {"%s = %s=x\r\n", "%s=%s\n", "\t%s  =  %s\r"}) {
      const std::string key(length % 13 + 1, 'k');
      const std::string value(length, 'v');
      char line[200];
      std::snprintf(line, sizeof line, form, key.c_str(), value.c_str());
      const auto begin = static_cast<std::uint32_t>(text.size());
      text += line;
      if (form[2] == '=') continue;  // no spaces: its sign may be its end
      expected.push_back(static_cast<std::uint32_t>(text.find('=', begin)));
    }
  }
  const std::vector<std::uint32_t> lines = LinesOf(text);
  std::vector<std::uint32_t> signs;
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    if (lines[i + 1] == lines[i]) continue;  // between CR and LF
    const std::uint32_t sign = lines[i + 2];
    // Keeps the lines that have a space in front of an '=', which are the ones entered in
    // `expected`. For a line without spaces the search runs on and finds its match behind the
    // line's end, or finds npos, and both fail the comparison.
    if (text.find(" =", lines[i]) < lines[i + 1]) signs.push_back(sign);
  }
  EXPECT_EQ(signs, expected);
}

// Every '=' and '[' from every start against a walk byte by byte, over
// random texts that put them on every place within and across the steps,
// and a visit that stops at the n-th place.
TEST(ForEachEqualsOrBracket, VisitsEveryPlaceInOrderUntilTheVisitStops) {
  std::mt19937 random(11);
  const char alphabet[] = {'a', '=', '[', 'b', '\n', 'c', 'd', 'e'};
  for (int round = 0; round < 1500; ++round) {
    std::string text(random() % 300, 'x');
    const std::size_t spread = 2 + random() % (sizeof alphabet - 2);
    for (char& byte : text) byte = alphabet[random() % spread];
    const text::TextView view{text.data(), static_cast<std::uint32_t>(text.size())};
    // The start may equal the size, which leaves nothing to visit. Adding one also keeps the
    // modulus from being zero for an empty text.
    const auto from = static_cast<std::uint32_t>(random() % (text.size() + 1));
    std::vector<std::uint32_t> expected;
    for (std::uint32_t at = from; at < text.size(); ++at) {
      if (text[at] == '=' || text[at] == '[') expected.push_back(at);
    }
    // Values of expected.size() and above mean that the visit never stops. Below that, the place
    // where it stops has still been visited: with three places and stopAt 1, the second visit
    // returns false and two places are expected.
    const std::size_t stopAt = random() % (expected.size() + 2);  // the place whose visit returns false
    if (stopAt < expected.size()) expected.resize(stopAt + 1);
    std::vector<std::uint32_t> visited;
    text::ForEachEqualsOrBracket(view, from, [&](std::uint32_t at) {
      visited.push_back(at);
      return visited.size() != stopAt + 1;
    });
    ASSERT_EQ(visited, expected) << "round " << round << " from " << from;
  }
}

TEST(CleanValue, CutsCommentsTrimsSpacesAndStripsOneQuotePair) {
  struct Case {
    const char* input;
    bool stripComment;
    bool stripQuotes;
    const char* expected;
  };
  // The comment is cut first, then spaces are trimmed, then quotes are stripped, and the cases
  // depend on that order. The ';' in "a;b" within quotes still cuts, which leaves an opening quote
  // without a partner, so it stays. A backslash before ';' is dropped and keeps the ';' as text,
  // while a backslash before that one remains. Tabs are not trimmed, and a lone quote becomes
  // empty.
  const Case cases[] = {
      {"  \"a b\"  ; note", true, true, "a b"},
      {"\"a;b\"", true, true, "\"a"},
      {"a\\;b", true, true, "a;b"},
      {"a\\;b;c\\;d", true, false, "a;b"},
      {"a\\\\;b", true, false, "a\\;b"},
      {";all comment", true, false, ""},
      {"\"abc", true, true, "\"abc"},
      {"\"\"", true, true, ""},
      {"\"", true, true, ""},
      {"\" x \"", true, true, " x "},
      {"\"\"x\"\"", true, true, "\"x\""},
      {"\ta\t", true, true, "\ta\t"},
      {"   ", true, true, ""},
      {"a;b", false, false, "a;b"},
      {"  \"q\"  ", true, false, "\"q\""},
      {"", true, true, ""},
  };
  for (const Case& c : cases) {
    // CleanValue works in place, so each input is copied out of its literal. An added case has to
    // fit in 64 bytes with its NUL.
    char buffer[64];
    std::strcpy(buffer, c.input);
    text::CleanValue(buffer, c.stripComment, c.stripQuotes);
    EXPECT_STREQ(buffer, c.expected) << "input: " << c.input;
  }
}

TEST_F(Scanning, FindSectionMatchesWholeNamesWithoutRegardToAsciiCase) {
  Load("x=1\r\n[Name]\r\nk=v\r\n  [Indented]\r\n[ Spaced ]\r\n[\xE4]\r\n");
  // The expected body is the offset of "k=v", here 13: five bytes for "x=1\r\n" and eight for
  // "[Name]\r\n".
  const std::int64_t body = std::string(handler().View().data).find("k=v");
  EXPECT_EQ(Offset(handler().FindSection("name")), body);
  EXPECT_EQ(Offset(handler().FindSection("NAME")), body);
  EXPECT_EQ(handler().FindSection("Nam"), nullptr);
  EXPECT_EQ(handler().FindSection("Name "), nullptr);
  // The name is compared with the bytes between the brackets as they stand, so the spaces in "[
  // Spaced ]" belong to it.
  EXPECT_EQ(handler().FindSection("Spaced"), nullptr);
  EXPECT_NE(handler().FindSection(" spaced "), nullptr);
  EXPECT_EQ(handler().FindSection("Indented"), nullptr);
  EXPECT_NE(handler().FindSection("\xE4"), nullptr);
  EXPECT_EQ(handler().FindSection("\xC4"), nullptr);
}

TEST_F(Scanning, BodyStartPassesBlankLinesSpacesAndTabs) {
  struct Case {
    std::string text;
    const char* section;
    std::string atBody;  // the text from the body start on
  };
  // The body starts at the first byte behind the header that is not a space, tab or line break. A
  // note behind the header is therefore part of the body, and the body of an empty section starts
  // at the next header. At the end of the text the result is a pointer to an empty string, not
  // null, so null means that the section is missing.
  const Case cases[] = {
      {"[S]\r\n\r\n  key=1\r\n", "S", "key=1\r\n"},
      {"[S] ; note\r\nk=1", "s", "; note\r\nk=1"},
      {"[S]\t\n\tk=1", "s", "k=1"},
      {"[S]\r\n[T]\r\nk=1", "S", "[T]\r\nk=1"},
      {"[S]", "S", ""},
      {"[S]  \r\n", "S", ""},
      {"[]\r\nk=1", "", "k=1"},
  };
  for (const Case& c : cases) {
    Load(c.text);
    const char* body = handler().FindSection(c.section);
    ASSERT_NE(body, nullptr) << c.text;
    EXPECT_EQ(std::string(body), c.atBody) << c.text;
  }
}

TEST_F(Scanning, NamesHoldingBracketsOrLineBreaksAreMatchedAsTheWalkReadsThem) {
  Load("[a]b]\r\nk=1\r\n[x\r\n[y]\r\nj=2\r\n");
  // The walk compares the characters behind '[' with the whole name.
  EXPECT_EQ(std::string(handler().FindSection("a]b")), "k=1\r\n[x\r\n[y]\r\nj=2\r\n");
  EXPECT_EQ(std::string(handler().FindSection("x\r\n[y")), "j=2\r\n");
  // A name matches when a ']' follows it directly, so the header "[a]b]" answers to both "a]b" and
  // "a", and with "a" the body starts at the leftover "b]".
  EXPECT_EQ(std::string(handler().FindSection("A")), "b]\r\nk=1\r\n[x\r\n[y]\r\nj=2\r\n");
}

TEST_F(Scanning, SectionWalkCountsHeadersByTheirOwnLine) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // A header needs '[' at the start of a line and a ']' before that line ends; its name runs to
  // the first ']'. Each '[' of a run at the line start opens a header of its own, so "[[a]" counts
  // as "[a" and "a". An indented header, or a second one on the same line, does not count.
  const std::vector<Case> cases = {
      {"", {}},
      {"no sections\r\nk=v", {}},
      {"[[a]\r\n", {"[a", "a"}},
      {"[[[x]y]\r\n", {"[[x", "[x", "x"}},
      {"  [S]\r\n\t[T]\r\nk=[U]\r\n", {}},
      {"[]\r\n[abc\r\n[d]", {"", "d"}},
      {std::string("[a]\n[b]\r[c]\r\n[d]\0[e]\r\n\0[f]", 26), {"a", "b", "c", "d", "e", "f"}},
      {"[a\r\n]\r\n", {}},
      {"[A] [B]\r\n[C]junk]\r\n", {"A", "C"}},
  };
  for (const Case& c : cases) {
    Load(c.text);
    EXPECT_EQ(handler().GetSectionCount(), static_cast<std::int32_t>(c.names.size())) << c.text;
    EXPECT_EQ(Names(), c.names) << c.text;
  }
}

TEST_F(Scanning, NulBytesEndLinesForTheWalk) {
  // The count is given because a string built from the bare literal would end at the NUL behind
  // "k=1". The text has 21 bytes, and the 22nd is the literal's own closing NUL.
  const std::string text("k=1\0[A]\r\nx=1\r\n\0\0[B]\r\n", 22);
  Load(text);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Scanning, GetSectionNameRefusesMissingIndexesAndCutsToTheBuffer) {
  Load("[First]\r\n[Second]\r\n");
  char name[8];
  std::memset(name, '#', sizeof name);
  EXPECT_FALSE(handler().GetSectionName(-1, name, sizeof name));
  EXPECT_FALSE(handler().GetSectionName(2, name, sizeof name));
  EXPECT_EQ(name[0], '#');

  char small[5];
  std::memset(small, '#', sizeof small);
  char guard = '#';
  // The size includes the closing NUL: 4 leaves room for "Sec", and the fifth byte must keep its
  // mark. A name that is cut still counts as found.
  EXPECT_TRUE(handler().GetSectionName(1, small, 4));
  EXPECT_STREQ(small, "Sec");
  EXPECT_EQ(small[4], '#');
  // With size 0 the call reports that the section exists and writes nothing, not even a NUL.
  EXPECT_TRUE(handler().GetSectionName(1, &guard, 0));
  EXPECT_EQ(guard, '#');
}

TEST_F(Scanning, FindNextSectionVisitsEveryHeaderWithThePrefix) {
  Load("[Item1]\r\n[Other]\r\n[item2]\r\n");
  // A null position starts at the beginning of the text. The result points behind the matched
  // prefix, not at the '[', so it can be passed back as the position to go on from, and the caller
  // reads the rest of the name there.
  const char* first = handler().FindNextSection("Item", nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first, 2), "1]");
  const char* second = handler().FindNextSection("Item", first);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second, 2), "2]");
  EXPECT_EQ(handler().FindNextSection("Item", second), nullptr);
}

TEST_F(Scanning, FindNextSectionWithAnEmptyPrefixStopsAtEveryBracketLine) {
  // Unlike the walk behind GetSectionCount, this search needs no ']', so "[open" is visited. For
  // "[[b]" the first result points at the second '[', and the next call, starting there, takes
  // that bracket as a header too.
  Load("[a]\r\n[open\r\n  [no]\r\n[[b]\r\n");
  std::vector<std::string> seen;
  for (const char* at = handler().FindNextSection("", nullptr); at != nullptr;
       at = handler().FindNextSection("", at)) {
    seen.emplace_back(at, std::strcspn(at, "\r\n"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a]", "open", "[b]", "b]"}));
}

TEST_F(Scanning, FindNextSectionRefusesAPositionOutsideTheText) {
  Load("[a]\r\n");
  const char* outside = handler().View().end() + 1;
  EXPECT_EQ(handler().FindNextSection("", outside), nullptr);
  // The end of the text is a position with nothing behind it, and it gives null just as one beyond
  // it does.
  EXPECT_EQ(handler().FindNextSection("", handler().View().end()), nullptr);
}

TEST_F(Scanning, GetKeyAtCountsKeyLinesAndReturnsRawValues) {
  Load("[S]\r\n; note\r\na = 1\r\n\r\n=x\r\nb\r\n[T]\r\nt=1\r\n");
  using KeyList = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Keys("T"), (KeyList{{"t", "1"}}));
  // A comment line takes an index: its key is cut to nothing at the ';', so it comes back as an
  // empty key with an empty value. The blank line and the line beginning with '=' take none, which
  // makes "b" index 2.
  EXPECT_EQ(Keys("s"), (KeyList{{"", ""}, {"a", " 1"}, {"b", ""}}));
}

TEST_F(Scanning, GetKeyAtReadsTheLastLineWhateverEndsIt) {
  using KeyList = std::vector<std::pair<std::string, std::string>>;
  for (const char* text : {"[S]\r\nk=v\r\n", "[S]\nk=v\n", "[S]\rk=v", "[S]\r\nk=v"}) {
    Load(text);
    EXPECT_EQ(Keys("S"), (KeyList{{"k", "v"}})) << text;
  }
}

TEST_F(Scanning, GetKeyAtFindsNothingInEmptyOrMissingSections) {
  char key[16] = "untouched";
  char value[16] = "untouched";
  // In the second text the body of [S] starts at "[T]", and the search must end there instead of
  // handing out the key of the next section.
  for (const char* text : {"[S]", "[S]\r\n[T]\r\nk=1\r\n", "[T]\r\nk=1", ""}) {
    Load(text);
    EXPECT_FALSE(handler().GetKeyAt("S", 0, key, sizeof key, value, sizeof value)) << text;
  }
  EXPECT_STREQ(key, "untouched");
  EXPECT_STREQ(value, "untouched");
}

TEST_F(Scanning, GetKeyAtStopsAtANulByteAndAtALineBeginningWithBracket) {
  using KeyList = std::vector<std::pair<std::string, std::string>>;
  // "[x" has no ']' and is no section for GetSectionCount, yet it ends the enumeration of keys, so
  // b=2 is not reached.
  Load(std::string("[S]\r\na=1\r\n[x\r\nb=2", 17));
  EXPECT_EQ(Keys("S"), (KeyList{{"a", "1"}}));
  // A NUL ends the body here, whereas the section walk takes it as a line end and goes on behind
  // it.
  Load(std::string("[S]\r\na=1\0b=2\r\n", 14));
  EXPECT_EQ(Keys("S"), (KeyList{{"a", "1"}}));
}

TEST_F(Scanning, GetKeyAtReadsLongLinesInPiecesOfTheKeyLineLength) {
  constexpr std::size_t kPiece = PROFILE_MAX_KEY_LINE_LENGTH;
  const std::string line(kPiece + 100, 'k');
  Load("[S]\r\n" + line + "\r\nz=1\r\n");
  std::vector<std::size_t> lengths;
  // Large enough for the whole line and its NUL, so the lengths below come from the piece length
  // and not from this buffer.
  char key[kPiece + 101];
  // A null value buffer with size 0 is accepted when just the key is wanted.
  for (std::int32_t i = 0; handler().GetKeyAt("S", i, key, sizeof key, nullptr, 0); ++i) {
    lengths.push_back(std::strlen(key));
  }
  // The character behind the first piece is dropped; the rest is a further key line.
  EXPECT_EQ(lengths, (std::vector<std::size_t>{kPiece, 99, 1}));
}

TEST_F(Scanning, GetKeyAtCleansTheKeyButNotTheValue) {
  using KeyList = std::vector<std::pair<std::string, std::string>>;
  Load("[S]\r\n  Key;c  = \"v\" ; note\r\n \"q\" =1\r\n");
  // The key loses its comment and its surrounding spaces but keeps its quotes. The value is
  // everything behind the '=' up to the line end, including the leading space and the note.
  EXPECT_EQ(Keys("S"), (KeyList{{"Key", " \"v\" ; note"}, {"\"q\"", "1"}}));
}

TEST_F(Scanning, GetKeyAtNeverWritesBeyondTheGivenSizes) {
  Load("[S]\r\nlongkey=longvalue\r\nnoequals\r\n");
  char key[8];
  char value[16];
  std::memset(key, '#', sizeof key);
  std::memset(value, '#', sizeof value);
  // The two buffers follow different rules: the key is cut to three characters and a NUL, while
  // the value needs 10 bytes and becomes empty with 6. The marks in the bytes behind show how far
  // each write went.
  ASSERT_TRUE(handler().GetKeyAt("S", 0, key, 4, value, 6));
  EXPECT_STREQ(key, "lon");
  EXPECT_EQ(key[4], '#');
  // A value that does not fit is not cut: the caller gets the empty string.
  EXPECT_STREQ(value, "");
  EXPECT_EQ(value[1], '#');

  // A line without '=' must clear the value, or the caller would take the text of an earlier call
  // for this key's value.
  std::strcpy(value, "stale");
  ASSERT_TRUE(handler().GetKeyAt("S", 1, key, sizeof key, value, sizeof value));
  EXPECT_STREQ(key, "noequal");
  EXPECT_STREQ(value, "");

  // Ten bytes are an exact fit for the nine characters of "longvalue" and the NUL.
  ASSERT_TRUE(handler().GetKeyAt("S", 0, key, sizeof key, value, 10));
  EXPECT_STREQ(value, "longvalue");
  char untouched = '#';
  EXPECT_TRUE(handler().GetKeyAt("S", 0, &untouched, 0, &untouched, 0));
  EXPECT_EQ(untouched, '#');
}

TEST_F(Scanning, GetKeyAtReadsTheFirstOfSectionsWithEqualNames) {
  using KeyList = std::vector<std::pair<std::string, std::string>>;
  Load("[A]\r\nfirst=1\r\n[a]\r\nsecond=2\r\n");
  // The lookup ends at the first header whose name matches, so the keys of the later [a] cannot be
  // reached by name.
  EXPECT_EQ(Keys("a"), (KeyList{{"first", "1"}}));
}

// GetKeyAt through the interface table, as a host calls it: the key and
// the value, or "<none>" when it finds no line.
std::string KeyAt(const TestHandler& handle, const std::string& section, std::int32_t index,
                  std::int32_t valueSize = 2048) {
  char key[PROFILE_MAX_KEY_LINE_LENGTH + 1];
  // `valueSize` may be smaller than this buffer, to see a value that does not fit, but must not
  // exceed its 2048 bytes.
  char value[2048];
  if (handle->GetKeyAt(handle.host(), section.c_str(), index, key, sizeof key, value, valueSize) == 0) {
    return "<none>";
  }
  return std::string(key) + "=" + value;
}

// A handler that has answered GetKeyAt before, for any order of calls and
// edits, answers as a fresh handler holding the same text.
TEST(GetKeyAtAfterEarlierCalls, AnswersAsAFreshHandlerForTheSameText) {
  // Long lines come in pieces, '=' and blank lines are not counted, "[B"
  // and "B" share one body, "p]q" is found by the literal walk, and a NUL
  // ends the last body.
  const std::string longKey(PROFILE_MAX_KEY_LINE_LENGTH + 5, 'L');
  const std::string start = "k0=top\r\n[A]\r\na=1\r\n b = 2 \r\n=skip\r\n\r\nc\r\n" + longKey +
                            "=v\r\nd=4\r\n[[B]\r\nx=1\ry=2\nz=3\r\n[a]\r\nsecond=1\r\n[p]q]\r\npq=1\r\n[C]\r\n[D]\r\n"
                            "last=1" + std::string(1, '\0') + "hidden=1\r\n";
  const std::vector<std::string> sections = {"A", "a", "[B", "B", "p]q", "C", "D", "Missing"};
  // This one handler lives through the whole test, so whatever it keeps from earlier calls meets
  // each later edit. The fresh handlers below are built for a single answer.
  TestHandler handle(start);
  std::mt19937 random(20261224);
  std::string section = "A";
  std::int32_t index = 0;
  int newKeys = 0;
  for (int step = 0; step < 4000; ++step) {
    const unsigned roll = random() % 100;
    if (roll < 3) {
      handle->OpenMemory(handle.host(), start.data(), static_cast<std::uint32_t>(start.size()), nullptr);
    } else if (roll < 12) {
      const std::string& target = sections[random() % sections.size()];
      const std::string value(random() % 12, 'v');
      const std::string key = roll < 6 ? "new" + std::to_string(newKeys++) : std::string(1, "abcdxyz"[random() % 7]);
      // Of the rolls 3 to 11, 4 sets a key with a new name and 8 one of the letter keys; 5 deletes
      // a key that was never set and 9 a letter key; 6 and 10 delete a section one time in four;
      // 3, 7 and 11 change a byte.
      switch (roll % 4) {
        case 0:  // pending lines, or a new or overwritten value
          handle->SetString(handle.host(), target.c_str(), key.c_str(), value.c_str());
          break;
        case 1:
          handle->DeleteKey(handle.host(), target.c_str(), key.c_str());
          break;
        case 2:
          if (random() % 4 == 0) handle->DeleteSection(handle.host(), target.c_str());
          break;
        default: {  // one byte changed in place, which keeps every offset
          const std::string text = handle.Text();
          // An empty text is skipped, since the modulus by its size would be a division by zero.
          if (!text.empty()) HandlerInternals::OverwriteText(handle, random() % text.size(), random() % 2 ? "=" : "q");
        }
      }
      // Edits are not checked on their own, so several may pile up before the next read has to
      // cope with them.
      continue;
    }
    // Mostly the next line of the same section, as an enumeration asks.
    if (random() % 4 == 0) section = sections[random() % sections.size()];
    const unsigned pick = random() % 10;
    if (pick < 5) {
      ++index;
    } else if (pick == 5) {
      index = std::max(0, index - 1);
    } else if (pick == 6) {
      index = 0;
    } else if (pick >= 8) {
      index = static_cast<std::int32_t>(random() % 12);
    }
    // With 3 bytes a value of more than two characters comes back empty. A later call with the
    // full size must still get it, so a failed fit may leave no trace.
    const std::int32_t valueSize = random() % 8 == 0 ? 3 : 2048;
    const std::string got = KeyAt(handle, section, index, valueSize);
    // The text is read after the answer was taken, so nothing that Text() may do to the handler
    // can influence the answer under test.
    const std::string text = handle.Text();
    const TestHandler fresh(text);
    ASSERT_EQ(got, KeyAt(fresh, section, index, valueSize)) << "step " << step << ", [" << section << "] #" << index;
  }
}

TEST(GetKeyAtAfterEarlierCalls, ReadsTheTextAsAnEditLeftIt) {
  // Each edit comes between two reads of line 1 of [S]. Where line 1 began
  // before the edit, each text after it holds the middle of another line.
  const std::string text = "[S]\r\na=1\r\nbbbbbbbb=2\r\nc=3\r\nd=4\r\n[T]\r\nt=1\r\n";
  struct Case {
    const char* edit;
    std::function<void(const TestHandler&)> apply;
    std::string line1;
  };
  const std::vector<Case> cases = {
      {"a longer first value", [](const TestHandler& h) { h->SetString(h.host(), "S", "a", "longer"); },
       "bbbbbbbb=2"},
      {"a key waiting in front", [](const TestHandler& h) { h->SetString(h.host(), "S", "newkey", "1"); }, "a=1"},
      {"the first key deleted", [](const TestHandler& h) { h->DeleteKey(h.host(), "S", "a"); }, "c=3"},
      {"a line inserted in front", [](const TestHandler& h) { HandlerInternals::InsertText(h, 5, "zzzzzzzz=0\r\n"); },
       "a=1"},
      {"the first line made uncounted in place",
       [](const TestHandler& h) { HandlerInternals::OverwriteText(h, 5, "="); }, "c=3"},
      {"a new text with the same body start",
       [](const TestHandler& h) {
         const std::string other = "[S]\r\nabcdefgh=1\r\ny=2\r\nz=3\r\n";
         h->OpenMemory(h.host(), other.data(), static_cast<std::uint32_t>(other.size()), nullptr);
       },
       "y=2"},
  };
  for (const Case& c : cases) {
    TestHandler handle(text);
    // This read has to come before the edit. Without it the read below would be the handler's
    // first, and nothing kept from an earlier answer could be out of date.
    ASSERT_EQ(KeyAt(handle, "S", 1), "bbbbbbbb=2");
    c.apply(handle);
    EXPECT_EQ(KeyAt(handle, "S", 1), c.line1) << c.edit;
  }
}

TEST(GetKeyAtAfterEarlierCalls, EnumeratesAHundredThousandKeysOfOneSection) {
  constexpr std::int32_t kKeys = 100000;
  std::string text = "[Before]\r\nb=0\r\n[S]\r\n";
  for (std::int32_t i = 0; i < kKeys; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
  text += "[After]\r\na=0\r\n";
  const TestHandler handle(text);
  std::int32_t count = 0;
  // The indexes rise by one, which is the order a host enumerates in. If each call counted from
  // the section start again, the loop would pass about five thousand million lines; [After] checks
  // that the enumeration ends with the section.
  for (std::string line; (line = KeyAt(handle, "S", count)) != "<none>"; ++count) {
    ASSERT_EQ(line, "key" + std::to_string(count) + "=" + std::to_string(count * 7));
  }
  EXPECT_EQ(count, kKeys);
}

TEST_F(Scanning, FindKeyValueMatchesAtLineStartsAndBehindSpaces) {
  struct Case {
    std::string body;
    bool found;
    std::string value;  // the text behind the match, to the line end
  };
  // A match needs a CR, LF or space directly before the key and the '=' directly behind it. "key="
  // inside the value of "x=the key=1" therefore matches, while a tab in front or a space before
  // the '=' prevents it. The search ends at the next header, and the first of equal keys wins.
  const Case cases[] = {
      {"KEY=1\r\n", true, "1"},
      {"  key=1\r\n", true, "1"},
      {"x=the key=1\r\n", true, "1"},
      {"other=1\r\nkey=\r\n", true, ""},
      {"key =1\r\n", false, ""},
      {"\tkey=1\r\n", false, ""},
      {"keys=1\r\n", false, ""},
      {"mykey=1\r\n", false, ""},
      {"a=1\r\n[T]\r\nkey=1\r\n", false, ""},
      {"a=1\r\nkey=first\r\nkey=second\r\n", true, "first"},
  };
  for (const Case& c : cases) {
    Load("[S]\r\n" + c.body);
    const char* body = handler().FindSection("S");
    ASSERT_NE(body, nullptr);
    const char* value = handler().FindKeyValue("key", body);
    EXPECT_EQ(value != nullptr, c.found) << c.body;
    if (value != nullptr) {
      EXPECT_EQ(std::string(value, std::strcspn(value, "\r\n")), c.value) << c.body;
    }
  }
}

// FindKeyValue as its rule reads, one position after another: the key,
// folded, then '=', behind a CR, LF or space; a line break followed by '['
// where the comparison stopped ends the search.
std::int64_t FindKeyValueTriedAtEveryPosition(const std::string& text, const std::string& key, std::size_t from) {
  // c_str() puts a NUL at the size, so the comparison may look at that place without leaving the
  // string; the keys used here hold no NUL and stop there.
  const char* data = text.c_str();
  for (std::size_t position = from; position < text.size(); ++position) {
    std::size_t stop = position;
    std::size_t matched = 0;
    while (matched < key.size() && text::FoldUpper(data[stop]) == text::FoldUpper(key[matched])) {
      ++stop;
      ++matched;
    }
    // The test looks at where the comparison stopped, not where it began. With key "x" the text
    // "\n[k]" ends the search at the '[', but the key "[k" matches that bracket and stops behind
    // it, so the search goes on past the header.
    if (stop > 0 && (data[stop - 1] == '\r' || data[stop - 1] == '\n') && data[stop] == '[') return -1;
    // A key at offset 0 is never found, because it has no byte before it. At `from` the byte in
    // front counts, although it lies before the start of the search.
    if (matched == key.size() && data[stop] == '=' && position > 0) {
      const char before = data[position - 1];
      if (before == '\r' || before == '\n' || before == ' ') return static_cast<std::int64_t>(stop + 1);
    }
  }
  return -1;
}

TEST(FindKeyValueIn, FindsWhatTryingEveryPositionFinds) {
  const std::vector<std::string> pieces = {"k=1", "K=2", " k=", "kk=", "=", "k", "[", "[k]", "\r\n", "\n", "\r",
                                           std::string(1, '\0'), " ", "x k=3", "a=b", "k =4", ";k=5"};
  // The odd keys matter most here: the empty one, and ones that hold '=', '[', a space or a CR
  // themselves, so that the key overlaps the bytes that otherwise bound it.
  const std::vector<std::string> keys = {"", "k", "K", "kk", "k k", "a=b", "=", " k", "[k", "k\r", "x"};
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int i = 0, count = static_cast<int>(random() % 12); i < count; ++i) text += pieces[random() % pieces.size()];
    const std::string& key = keys[random() % keys.size()];
    const auto from = static_cast<std::uint32_t>(random() % (text.size() + 1));
    const text::TextView view{text.c_str(), static_cast<std::uint32_t>(text.size())};
    std::uint32_t readTo = 0;
    const std::int64_t found = text::FindKeyValueIn(view, key.c_str(), from, readTo);
    ASSERT_EQ(found, FindKeyValueTriedAtEveryPosition(text, key, from))
        << "key '" << key << "' from " << from << " in '" << text << "'";
    if (found != text::kNotFound) {
      // `found - 1` is the offset of the '=', so the part reported as read must reach at least
      // that far.
      ASSERT_GE(readTo, found - 1);
    }
  }
}

// Keys that do not begin with '[' are searched sixteen places at a time,
// the places found by their first byte and the bytes around them. Texts
// long enough for that, against a search that tries each '=' and '[' in
// turn, readTo included (the key search cache relies on it).
TEST(FindKeyValueIn, SearchesOfLongTextsAnswerAsTryingEachEqualsAndBracket) {
  // '@' and '`' differ by the same bit as 'A' and 'a' but are not letters, so a search that folds
  // by that bit alone would take "@k" for "`k".
  const std::vector<std::string> pieces = {"key=1", "KEY=2", " kEy=3", "\tkey=4", "x key=5", "ey=6", "@k=7", "`k=8",
                                           "1=9",   "{k=",   "[k]",    "\r\n[s]", "\n[",     "\r[",  "x[", "=",
                                           "\r\n",  "\n",    "\r",     std::string(1, '\0'), " ", "abcdefghijklmnop"};
  const std::vector<std::string> keys = {"key", "KEY", "k", "ey", "@k", "`k", "1", "{k", "x key", "y", "keyx", "s]"};
  const auto model = [](const std::string& text, const std::string& key, std::uint32_t from, std::uint32_t& readTo) {
    // This value stands when neither a key nor a header ends the search: everything to the end of
    // the text was read. A header sets it to the offset of its '[', and a match to that of its
    // '='.
    readTo = std::max<std::uint32_t>(from, static_cast<std::uint32_t>(text.size()));
    for (std::size_t at = from; at < text.size(); ++at) {
      if (text[at] == '[' && at > 0 && (text[at - 1] == '\r' || text[at - 1] == '\n')) {
        readTo = static_cast<std::uint32_t>(at);
        return text::kNotFound;
      }
      // Skips an '=' whose key would begin before `from`, and one whose key would begin at offset
      // 0. From 0, the '=' at 3 in "key=1" is passed over, while in "\nkey=1" the one at 4 gives
      // the result 5 and readTo 4.
      if (text[at] != '=' || at < from + key.size() || at == key.size()) continue;
      const std::size_t begin = at - key.size();
      const char before = text[begin - 1];
      if (before != '\r' && before != '\n' && before != ' ') continue;
      bool equal = true;
      for (std::size_t k = 0; k < key.size(); ++k) {
        equal = equal && text::FoldUpper(text[begin + k]) == text::FoldUpper(key[k]);
      }
      if (!equal) continue;
      readTo = static_cast<std::uint32_t>(at);
      return static_cast<std::int64_t>(at + 1);
    }
    return text::kNotFound;
  };
  std::mt19937 random(20261225);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int i = 0, count = static_cast<int>(random() % 40); i < count; ++i) text += pieces[random() % pieces.size()];
    const std::string& key = keys[random() % keys.size()];
    const auto from = static_cast<std::uint32_t>(random() % (text.size() + 1));
    const text::TextView view{text.c_str(), static_cast<std::uint32_t>(text.size())};
    std::uint32_t readTo = 0;
    std::uint32_t expectedReadTo = 0;
    const std::int64_t found = text::FindKeyValueIn(view, key.c_str(), from, readTo);
    ASSERT_EQ(found, model(text, key, from, expectedReadTo)) << "key '" << key << "' from " << from << " in '" << text << "'";
    ASSERT_EQ(readTo, expectedReadTo) << "key '" << key << "' from " << from << " in '" << text << "'";
  }
}

TEST_F(Scanning, FindKeyValueFindsNothingInASectionWithoutKeys) {
  Load("[S]\r\n[T]\r\nkey=1\r\n");
  // The body pointer stands on the '[' of [T] with a line break before it, so the search has to
  // look one byte back to see that the section is already over.
  EXPECT_EQ(handler().FindKeyValue("key", handler().FindSection("S")), nullptr);
}

TEST_F(Scanning, FindKeyValueMissesAFirstKeyBehindATab) {
  // The body start passes the tab and stands on the key, but the match looks at the byte before
  // it, and a tab is not among those accepted there. With a space in the same place the key is
  // found.
  Load("[S]\tkey=1\r\n");
  EXPECT_EQ(handler().FindKeyValue("key", handler().FindSection("S")), nullptr);
  Load("[S] key=1\r\n");
  EXPECT_NE(handler().FindKeyValue("key", handler().FindSection("S")), nullptr);
}

TEST_F(Scanning, FindKeyValueWithAnEmptyKeyMatchesALineBeginningWithEquals) {
  Load("[S]\r\na=1\r\n=empty\r\n");
  // An empty key leaves just the '=' to match, with a line break or space before it. The '=' in
  // "a=1" follows a letter and is passed over.
  const char* value = handler().FindKeyValue("", handler().FindSection("S"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value, 5), "empty");
}

TEST_F(Scanning, NoTextMeansNothingIsFound) {
  // Nothing is loaded here, so the queries meet a handler that has not opened a text. They must
  // answer with null, zero or false and leave the buffer alone.
  char out[8] = "x";
  EXPECT_EQ(handler().FindSection(""), nullptr);
  EXPECT_EQ(handler().FindNextSection("", nullptr), nullptr);
  EXPECT_EQ(handler().GetSectionCount(), 0);
  EXPECT_FALSE(handler().GetSectionName(0, out, sizeof out));
  EXPECT_FALSE(handler().GetKeyAt("", 0, out, sizeof out, out, sizeof out));
  EXPECT_STREQ(out, "x");
}

}  // namespace
