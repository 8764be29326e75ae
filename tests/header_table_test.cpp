// The header table against the literal section walk, after loads and
// after every kind of edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/handler_internals.h"
#include "support/test_handler.h"
#include "text/header_table.h"
#include "text/scanning.h"

namespace {

using testing_support::HandlerInternals;
using testing_support::TestHandler;
using text::HeaderTable;
using text::TextView;

// Names a lookup may ask for: every header's name, its case flipped, a
// cut one, and some that are not there.
std::vector<std::string> NamesToAsk(TextView text) {
  std::vector<std::string> names = {"", "a", "A", "b", "[a", "zz"};
  for (std::int32_t i = 0, count = text::CountHeaders(text); i < count; ++i) {
    const auto open = static_cast<std::uint32_t>(text::HeaderAt(text, i));
    std::string name(text.data + open + 1, text::HeaderNameLength(text, open));
    names.push_back(name);
    for (char& c : name) c = static_cast<char>(c ^ (std::isalpha(static_cast<unsigned char>(c)) ? 32 : 0));
    names.push_back(name);
    if (!name.empty()) names.push_back(name.substr(1));
  }
  return names;
}

std::int64_t LiteralFindFirst(TextView text, const std::string& name) {
  for (std::int32_t i = 0, count = text::CountHeaders(text); i < count; ++i) {
    const auto open = static_cast<std::uint32_t>(text::HeaderAt(text, i));
    const std::uint32_t length = text::HeaderNameLength(text, open);
    if (length != name.size()) continue;
    bool equal = true;
    for (std::uint32_t k = 0; k < length; ++k) {
      equal = equal && text::FoldUpper(text.data[open + 1 + k]) == text::FoldUpper(name[k]);
    }
    if (equal) return open;
  }
  return text::kNotFound;
}

void ExpectDescribes(const HeaderTable& table, TextView text, const std::string& context) {
  const std::int32_t count = text::CountHeaders(text);
  ASSERT_EQ(table.Count(text), count) << context;
  for (std::int32_t i = -1; i <= count; ++i) {
    ASSERT_EQ(table.Position(text, i), text::HeaderAt(text, i)) << context << " index " << i;
  }
  for (const std::string& name : NamesToAsk(text)) {
    ASSERT_EQ(table.FindFirst(text, name.c_str()), LiteralFindFirst(text, name)) << context << " name " << name;
  }
}

std::string Piece(std::mt19937& random) {
  static const std::string pieces[] = {"[",  "]",   "[a]", "[A]", "[b]",  "\r\n", "\n", "\r",
                                       {'\0'}, "x", "k=v", " ",   "[[a]", "[a",  "a]"};
  std::string piece;
  const int count = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < count; ++i) piece += pieces[random() % std::size(pieces)];
  return piece;
}

// A rebuild searches for '[' rather than walking the lines; it must find
// exactly the walk's headers.
TEST(HeaderTable, RebuildFindsTheHeadersOfTheWalk) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = 0, pieces = 1 + static_cast<int>(random() % 16); i < pieces; ++i) text += Piece(random);
    const TextView view{text.data(), static_cast<std::uint32_t>(text.size())};
    HeaderTable table;
    table.Rebuild(view);
    const std::int32_t count = text::CountHeaders(view);
    ASSERT_EQ(table.Count(view), count) << round;
    for (std::int32_t i = 0; i < count; ++i) ASSERT_EQ(table.Position(view, i), text::HeaderAt(view, i)) << round;
  }
}

TEST(HeaderTable, DescribesTheTextAfterEveryEdit) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 60; ++round) {
    std::string start;
    for (int i = 0; i < 12; ++i) start += Piece(random);
    const TestHandler handler(start);
    ExpectDescribes(HandlerInternals::Headers(handler), handler.View(), "loaded");
    for (int edit = 0; edit < 40; ++edit) {
      const std::uint32_t length = handler.View().length;
      const std::uint32_t at = length == 0 ? 0 : random() % (length + 1);
      const std::string piece = Piece(random);
      switch (random() % 3) {
        case 0:
          ASSERT_TRUE(HandlerInternals::InsertText(handler, at, piece));
          break;
        case 1: {
          const std::uint32_t count = std::min<std::uint32_t>(length - at, random() % 6);
          HandlerInternals::EraseText(handler, at, count);
          break;
        }
        default: {
          const std::uint32_t count = std::min<std::uint32_t>(length - at, static_cast<std::uint32_t>(piece.size()));
          HandlerInternals::OverwriteText(handler, at, std::string_view(piece).substr(0, count));
        }
      }
      ExpectDescribes(HandlerInternals::Headers(handler), handler.View(),
                      "round " + std::to_string(round) + " edit " + std::to_string(edit));
      if (HasFatalFailure()) return;
    }
  }
}

// Deleting sections drops their headers from the name hash and renumbers
// the later ones; where a deleted header's name may pass to a later one,
// the hash is built again. Either way lookups answer as the walk does.
TEST(HeaderTable, DeletedSectionsLeaveLookupsAsTheWalkAnswers) {
  // Names that never repeat, and names that repeat (in other case too,
  // "[a" naming two headers of a '[' run).
  const std::vector<std::string> repeating = {"a", "A", "b", "[a", "B", "c"};
  std::mt19937 random(20261225);
  for (const bool repeats : {false, true}) {
    for (int round = 0; round < 40; ++round) {
      std::vector<std::string> names;
      std::string start;
      for (int i = 0; i < 24; ++i) {
        names.push_back(repeats ? repeating[random() % repeating.size()] : "s" + std::to_string(i));
        start += "[" + names.back() + "]\r\nk" + std::to_string(i) + "=v\r\n";
      }
      const TestHandler handler(start);
      for (int step = 0; step < 12; ++step) {
        const std::string& name = names[random() % names.size()];
        handler->DeleteSection(handler.host(), name.c_str());
        ExpectDescribes(HandlerInternals::Headers(handler), handler.View(),
                        "round " + std::to_string(round) + " after deleting " + name);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// An overwrite inside a line that begins with another byte than '[' keeps
// the headers as they were, unless it writes a line end or reaches a
// header's '[' (the byte behind the bytes written included).
TEST(HeaderTable, OverwritesNextToHeadersAnswerAsTheWalk) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::uint32_t at;
    std::string bytes;
  };
  const Case cases[] = {
      {"k=v\n[a]\r\nx=1", 2, "w"},        // the common set: nothing changes
      {"k=v\n[a]", 2, "vv"},              // the line end goes: [a] joins the line
      {"k=v\n[a]", 3, "\r"},              // a line end for a line end
      {"k=vv[a]", 3, "\n"},               // a line end comes: [a] becomes a header
      {"k=vv[a]", 2, "v\r"},              // the same, nearer the start
      {"k=v\n[[a]\n", 2, "v["},           // the line end goes in front of a '[' run
      {"k=v\n[a]\n", 4, "x"},             // the header's '[' itself
      {"k=v\n[a]\n", 5, "]"},             // inside the header's name
      {"[a]k=v\nx", 3, "]"},              // on a header's own line
      {"[a]=v\nx", 1, "b"},               // a header renamed
      {"x=ab\n[c]", 0, "["},              // the line's first byte becomes '['
      {"x=ab\n\n[c]\n[d]", 3, "\0\0"s},   // a NUL ends the line where it stands
      {"k=v\0[a]"s, 2, "w"},              // behind a NUL
      {"k=v\0[a]"s, 3, "x"},              // the NUL goes
      {"k=12345678901234567890", 2, "x\n[e]ab90123456789"},
  };
  for (const Case& c : cases) {
    const TestHandler handler(c.text);
    ExpectDescribes(HandlerInternals::Headers(handler), handler.View(), c.text);
    HandlerInternals::OverwriteText(handler, c.at, c.bytes);
    ExpectDescribes(HandlerInternals::Headers(handler), handler.View(), c.text + " at " + std::to_string(c.at));
  }
}

// Names are hashed eight bytes a step, and the names of a '[' run one
// byte in front of the next: long names of either case, alone and in
// runs, with the bytes around the letters' fold.
TEST(HeaderTable, LongNamesAloneAndInRunsAreFoundWithoutRegardToCase) {
  const std::string bytes = "aZ09@[`{.-_ \xC1\xE1zA";
  std::string text;
  for (std::size_t length = 1; length <= 40; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += bytes[(i * 7 + length) % bytes.size()];
    text += "[" + name + "]\r\nk=1\r\n[[[" + name + "x]\r\n";
  }
  const TestHandler handler(text);
  ExpectDescribes(HandlerInternals::Headers(handler), handler.View(), "long names");
}

TEST(HeaderTable, AppendedSectionsAreFoundAndEarlierNamesStillWin) {
  const TestHandler handler("[a]\r\nk=1\r\n[b]");
  const HeaderTable& headers = HandlerInternals::Headers(handler);
  ASSERT_EQ(headers.FindFirst(handler.View(), "b"), 10);
  for (const std::string piece : {"\r\n[c]\r\n", "[A]\r\n", "[d]"}) {
    ASSERT_TRUE(HandlerInternals::InsertText(handler, handler.View().length, piece));
  }
  const TextView text = handler.View();
  EXPECT_EQ(headers.Count(text), 5);
  EXPECT_EQ(headers.FindFirst(text, "A"), 0);
  EXPECT_EQ(headers.FindFirst(text, "C"), LiteralFindFirst(text, "c"));
  EXPECT_EQ(headers.FindFirst(text, "d"), LiteralFindFirst(text, "d"));
}

// The result for runs of a million '[', not the work of finding it: no
// seam reports the bytes a rebuild or a name lookup reads, and a counter
// in the table would be code kept for this test alone. A line of '['
// without ']' closes none of them; on a line with one every '[' is a
// header, each named by the rest of the run.
TEST(HeaderTable, AMillionBracketRunIsOneHeaderPerBracketOnlyWhereItsLineCloses) {
  constexpr std::uint32_t kRun = 1000000;
  const std::string text = std::string(kRun, '[') + "\r\n" + std::string(kRun, '[') + "]";
  const TextView view{text.c_str(), static_cast<std::uint32_t>(text.size())};
  const std::uint32_t second = kRun + 2;  // the second line's first '['
  HeaderTable table;
  table.Rebuild(view);
  EXPECT_EQ(table.Count(view), 1000000);
  EXPECT_EQ(table.Position(view, 0), second);
  EXPECT_EQ(table.Position(view, kRun - 1), second + kRun - 1);
  EXPECT_EQ(table.FindFirst(view, std::string(kRun - 1, '[').c_str()), second);
  EXPECT_EQ(table.FindFirst(view, ""), second + kRun - 1);
  EXPECT_EQ(table.FindFirst(view, std::string(kRun, '[').c_str()), text::kNotFound);
}

}  // namespace
