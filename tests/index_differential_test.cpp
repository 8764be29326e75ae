// The fast index against the index built the literal way: through the
// handler's public enumeration, one GetKeyAt call per key, each finding
// its section anew, over many generated adversarial texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "index/section_index.h"
#include "support/test_handler.h"
#include "text/scanning.h"

namespace {

using testing_support::TestHandler;

// One section as both builders report it, in plain strings, so that the defaulted == can compare
// them. hasName tells an entry without a section header from a section whose name is empty.
struct Entry {
  bool hasName = false;
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
  bool operator==(const Entry&) const = default;
};

void Lower(char* text) {
  for (; *text != '\0'; ++text) *text = text::FoldLower(*text);
}

// The rebuild as the enumeration defines it: name and key buffers that
// cut to PROFILE_MAX_NAME_LENGTH, a value buffer that holds
// PROFILE_MAX_VALUE_LENGTH (GetKeyAt gives a longer value as empty),
// names and keys lower-cased, values cleaned with both options.
std::vector<Entry> LiteralIndex(const TestHandler& handler) {
  const std::int32_t count = handler->GetSectionCount(handler.host());
  // A text without sections still gives one entry, nameless and without keys, and the fast index
  // has to hold exactly that entry too.
  if (count <= 0) return {Entry{}};
  std::vector<Entry> entries;
  for (std::int32_t i = 0; i < count; ++i) {
    char name[PROFILE_MAX_NAME_LENGTH + 1];
    handler->GetSectionName(handler.host(), i, name, sizeof name);
    Lower(name);
    Entry entry{true, name, {}};
    char key[PROFILE_MAX_NAME_LENGTH + 1];
    char value[PROFILE_MAX_VALUE_LENGTH + 1];
    // The section is asked for by its lowered and cut name, not by its position. For "[Main]" and
    // "[MAIN]" both rounds ask for "main" and so collect the same key list, which the fast index
    // must repeat in both entries. The first n that GetKeyAt refuses ends the list.
    for (std::int32_t n = 0; handler->GetKeyAt(handler.host(), name, n, key, sizeof key, value, sizeof value); ++n) {
      Lower(key);
      text::CleanValue(value, true, true);
      entry.keys.emplace_back(key, value);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Entry> FastIndex(const section_index::SectionIndex& index) {
  std::vector<Entry> entries;
  for (std::uint32_t i = 0; i < index.EntryCount(); ++i) {
    Entry entry{index.EntryHasName(i), std::string(index.EntryName(i)), {}};
    auto cursor = index.Keys(i);
    std::string_view key;
    std::string_view value;
    while (cursor.Next(key, value)) entry.keys.emplace_back(key, value);
    // The count the index states must match what its cursor yields. EXPECT is used because ASSERT
    // needs a function returning void.
    EXPECT_EQ(entry.keys.size(), index.KeyCount(i));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Generates texts from the pieces the format's quirks are made of.
class TextGenerator {
 public:
  explicit TextGenerator(std::uint32_t seed) : random_(seed) {}

  std::string Text() {
    std::string text;
    const int lines = Below(40);
    for (int i = 0; i < lines; ++i) text += Line() + LineEnd();
    if (Below(3) == 0 && !text.empty()) text.pop_back();  // no final line break, or half of CR LF
    return text;
  }

 private:
  // Gives 0 to bound - 1; bound must be above zero, as it is the divisor.
  int Below(int bound) { return static_cast<int>(random_() % static_cast<std::uint32_t>(bound)); }
  template <std::size_t N>
  const char* Pick(const char* const (&choices)[N]) {
    return choices[Below(static_cast<int>(N))];
  }

  std::string Name() {
    static const char* const names[] = {"A", "a", "Main", "MAIN", "main", "b", "", " a ", "\xC4", "\xE4", "x y"};
    // The two long cases meet once cut and lowered: a run of 'n' of exactly the limit, and a run
    // of 'N' at or up to two past it with a short name appended, become the same name.
    switch (Below(12)) {
      case 0: return std::string(PROFILE_MAX_NAME_LENGTH, 'n');
      case 1: return std::string(PROFILE_MAX_NAME_LENGTH + Below(3), 'N') + Pick(names);
      default: return Pick(names);
    }
  }

  std::string Key() {
    static const char* const keys[] = {"k", "K", "key", " key ", "a b", "\"q\"", "k\\;x", "k;c", "\t", "x"};
    // Zero to three characters past the limit in either case, so keys that differ in the text can
    // become equal in the index.
    if (Below(15) == 0) return std::string(PROFILE_MAX_NAME_LENGTH + Below(4), Below(2) == 0 ? 'k' : 'K');
    return Pick(keys);
  }

  std::string Value() {
    static const char* const values[] = {"1",       " 1 ",    "\"v\"", "  \"a b\"  ; c", "a\\;b", "\"a;b\"",
                                         "\"",      "\"\"",   "",      "x=y",            "\t1\t",  "[no]",
                                         "; only",  "a\\\\;b"};
    switch (Below(20)) {
      // The lengths are the limit, one more and two more: the first still fits the value buffer,
      // the other two have to come out empty.
      case 0: return std::string(PROFILE_MAX_VALUE_LENGTH + Below(3), 'v');
      // The closing quote without a partner brings this to exactly the limit.
      case 1: return std::string(PROFILE_MAX_VALUE_LENGTH - 1, 'w') + "\"";
      // Around the longest value whose length fits the record's header
      // (253), raw or as cleaned: trailing blanks and a comment shorten it.
      case 2: return std::string(251 + Below(6), 'm') + std::string(Below(3), ' ');
      // Raw this is 255 to 258 bytes, always above 253, but little is left once the comment is
      // cleaned off.
      case 3: return "x ;" + std::string(252 + Below(4), 'c');
      default: return Pick(values);
    }
  }

  std::string Line() {
    switch (Below(14)) {
      case 0: case 1: case 2: return "[" + Name() + "]";
      case 3: return "[[" + Name() + "]" + (Below(2) == 0 ? " k=1" : "");
      case 4: {
        static const char* const odd[] = {"[]", "[abc", "  [S]", "\t[a]", "[a]b]", "[a] ; c", "[A]\tk=2", "[[[a]x]"};
        return Pick(odd);
      }
      case 5: {
        static const char* const bare[] = {"; comment", "bare", "=x", "", "   ", " ;c", "=", "\\;"};
        return Pick(bare);
      }
      case 6: return std::string(PROFILE_MAX_KEY_LINE_LENGTH - 5 + Below(12), 'L') + (Below(2) == 0 ? "=v" : "");
      // The run is from five below the line limit to six above it, and "=v" adds two, so the '='
      // falls on either side of the limit.
      case 7: return std::string(Below(6), ' ') + Key() + "=" + std::string(PROFILE_MAX_KEY_LINE_LENGTH, 'V');
      // Here the '=' comes early and the value alone fills the limit, so the whole line is always
      // too long.
      case 8: return std::string(1, '\0') + Key() + "=" + Value();
      default: return std::string(Below(3), ' ') + Key() + (Below(6) == 0 ? " " : "") + "=" + Value();
    }
  }

  std::string LineEnd() {
    static const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\n\r", "\r\n\r\n"};
    // A NUL cannot stand in the table below: Pick returns a C string, which would end before it
    // and add nothing.
    if (Below(25) == 0) return std::string(1, '\0');
    return Pick(ends);
  }

  std::mt19937 random_;
};

TEST(IndexDifferential, FastIndexEqualsTheLiteralRebuildEntryByEntry) {
  // One handler serves all rounds, so anything left over from the previous text would show as a
  // difference.
  const TestHandler handler;
  TextGenerator generator(0x5EC71011u);
  for (int round = 0; round < 1500; ++round) {
    const std::string text = generator.Text();
    const std::int32_t count =
        handler->OpenMemory(handler.host(), text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
    ASSERT_EQ(count, handler->GetSectionCount(handler.host()));
    const std::vector<Entry> literal = LiteralIndex(handler);
    const std::vector<Entry> fast = FastIndex(*handler.handler().Index());
    // Checked first, and fatal, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(fast.size(), literal.size()) << "round " << round;
    for (std::size_t i = 0; i < fast.size(); ++i) {
      ASSERT_EQ(fast[i].hasName, literal[i].hasName) << "round " << round << " entry " << i;
      ASSERT_EQ(fast[i].name, literal[i].name) << "round " << round << " entry " << i;
      ASSERT_EQ(fast[i].keys, literal[i].keys) << "round " << round << " entry " << i;
    }
  }
}

TEST(IndexDifferential, LookupsAnswerLikeAWalkOfTheLiteralEntries) {
  const TestHandler handler;
  TextGenerator generator(0xC0FFEEu);
  for (int round = 0; round < 200; ++round) {
    const std::string text = generator.Text();
    handler->OpenMemory(handler.host(), text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
    const std::vector<Entry> literal = LiteralIndex(handler);
    for (const Entry& asked : literal) {
      for (const auto& [key, unused] : asked.keys) {
        // The first entry of the name, then its first key of the name.
        const std::string* expected = nullptr;
        // With "k=1" before "K=2" in a section, both keys are "k" and the expected value is "1"
        // for each. The outer break stands outside the key loop: only the first section of the
        // name counts, whether or not it holds the key.
        for (const Entry& entry : literal) {
          if (!entry.hasName || entry.name != asked.name) continue;
          for (const auto& [k, v] : entry.keys) {
            if (k == key) {
              expected = &v;
              break;
            }
          }
          break;
        }
        // Sections of equal name were listed by identical GetKeyAt calls, so the first of them
        // holds every key the asked one does.
        ASSERT_NE(expected, nullptr);
        char out[PROFILE_MAX_VALUE_LENGTH + 1];
        // Must succeed even where the expected value is empty, as for one too long to enumerate.
        ASSERT_TRUE(handler->GetString(handler.host(), asked.name.c_str(), key.c_str(), out, sizeof out))
            << "round " << round;
        ASSERT_EQ(std::string(out), *expected) << "round " << round;
      }
      if (asked.hasName) {
        ASSERT_TRUE(handler->HasSection(handler.host(), asked.name.c_str()));
      }
    }
  }
}

}  // namespace
