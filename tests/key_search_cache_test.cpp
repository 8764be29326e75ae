// KeySearchCache: every answer, and how far it says the search read, is
// FindKeyValueIn's on the text as it is, through overwrites it keeps its
// tables across and changes it drops them for.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/key_search_cache.h"
#include "text/scanning.h"

namespace {

using text::KeySearchCache;
using text::TextView;

// Lines that make candidates the quirky ways: keys behind spaces, inside
// other lines' values, holding '=' and spaces, a '[' that does not stop
// the search (behind a space, or a NUL), NUL bytes.
const std::vector<std::string> kLines = {
    "k=1",   "K=2",   "a b=3",   "x= k=4", "k = 5",  "=6",    " [T] k=7",   "x=[a]",        "b=c=d",   "a=b c=d",
    "\tk=8", "key=v", "Key2=w",  "  k=9",  "; c=1",  "x=]",   "x y z=0",    "kk=\"q r\"",  "",        std::string("\0[N] k=10", 9),
    "long value line without equals"};
const std::vector<std::string> kBreaks = {"\r\n", "\n", "\r", std::string(1, '\0')};
const std::vector<std::string> kKeys = {"k", "K", "b", "a b", "x", "", "key", "KEY2", "z", "b=c", "a=b c", "y z",
                                        "missing", " k", "kk", "[S", "[", "v"};

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& choices) {
  return choices[random() % choices.size()];
}

// A body long enough for the cache to read it into a table, and a little
// before it.
std::string LargeText(std::mt19937& random) {
  std::string text = "[Head]\r\n";
  for (int line = 0; line < 6000; ++line) {
    if (line % 2000 == 1999 && random() % 2 == 0) {
      text += "[Next" + std::to_string(line) + "]\r\n";  // a stop for searches from before it
      continue;
    }
    if (random() % 3 == 0) {
      text += Pick(random, kLines);
    } else {
      text += "key" + std::to_string(random() % 3000) + (random() % 2 ? "=" : " x=") + std::to_string(line);
    }
    text += random() % 10 == 0 ? Pick(random, kBreaks) : "\r\n";
  }
  return text;
}

TextView ViewOf(const std::string& text) { return TextView{text.data(), static_cast<std::uint32_t>(text.size())}; }

// The cache answers as FindKeyValueIn for every key, from every start.
void ExpectSearchesAnswered(KeySearchCache& cache, const std::string& text, std::uint64_t generation,
                            const std::vector<std::uint32_t>& starts, std::mt19937& random, const std::string& step) {
  for (int query = 0; query < 200; ++query) {
    const std::uint32_t from = starts[random() % starts.size()];
    const std::string key = random() % 2 == 0 ? Pick(random, kKeys) : "key" + std::to_string(random() % 3200);
    std::uint32_t readTo = 0;
    std::uint32_t expectedReadTo = 0;
    const std::int64_t found = cache.Find(ViewOf(text), generation, key.c_str(), from, readTo);
    const std::int64_t expected = text::FindKeyValueIn(ViewOf(text), key.c_str(), from, expectedReadTo);
    ASSERT_EQ(found, expected) << step << " key '" << key << "' from " << from;
    ASSERT_EQ(readTo, expectedReadTo) << step << " key '" << key << "' from " << from;
  }
}

TEST(KeySearchCache, AnswersAsTheSearchThroughOverwritesAndChanges) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 random(seed);
    std::string text = LargeText(random);
    // Body starts of a few lines, the text start and a start in the middle of a line.
    const std::vector<std::uint32_t> starts = {8, 0, static_cast<std::uint32_t>(text.size() / 3),
                                               static_cast<std::uint32_t>(text.find("key", text.size() / 2) + 1)};
    KeySearchCache cache;
    std::uint64_t generation = 1;
    const std::string seedName = "seed " + std::to_string(seed);
    ExpectSearchesAnswered(cache, text, generation, starts, random, seedName + " loaded");
    for (int edit = 0; edit < 40; ++edit) {
      // A value overwrite: from behind some '=' to its line end, new bytes
      // of the same length, with or without '=' and spaces.
      const std::size_t equals = text.find('=', random() % text.size());
      if (equals == std::string::npos) continue;
      std::size_t end = equals + 1;
      while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
      const std::string choices = random() % 3 == 0 ? "ab =k" : "ab cK";
      bool changesEquals = text.find('=', equals + 1) < end;
      for (std::size_t at = equals + 1; at < end; ++at) {
        text[at] = choices[random() % choices.size()];
        changesEquals = changesEquals || text[at] == '=';
      }
      const std::uint64_t before = generation;
      if (random() % 8 == 0) {
        ++generation;  // a change the cache is not told of: it starts over
      } else {
        cache.KeepAcross(before, ++generation, static_cast<std::uint32_t>(equals + 1),
                         static_cast<std::uint32_t>(end - equals - 1), changesEquals);
      }
      ExpectSearchesAnswered(cache, text, generation, starts, random,
                             seedName + " edit " + std::to_string(edit) + (changesEquals ? " with '='" : ""));
      if (HasFatalFailure()) return;
    }
  }
}

// Once a long search has been seen, a search reads its first 4 KB before
// the table is built; a match or a stop on either side of that bound, or
// a key across it, gets the search's answer.
TEST(KeySearchCache, AnswersAMatchOrStopAtTheBoundOfTheFirstBytesRead) {
  constexpr std::uint32_t kFrom = 5;  // behind "[S]\r\n"
  for (const bool stop : {false, true}) {
    for (std::uint32_t target = 4088; target <= 4100; ++target) {
      // The '=' of "key=1" (or the '[' of "[T]") at kFrom + target.
      const std::uint32_t filler = stop ? target - 2 : target - 5;
      std::string text = "[S]\r\n" + std::string(filler, 'x') + "\r\n" + (stop ? "[T]\r\nkey=2" : "key=1");
      text += "\r\n" + std::string(6000, 'y') + "\r\nlast=3\r\n";
      ASSERT_EQ(text[kFrom + target], stop ? '[' : '=');
      KeySearchCache cache;
      for (const char* key : {"missing", "key", "ey", "last", "key", "missing"}) {
        std::uint32_t readTo = 0;
        std::uint32_t expectedReadTo = 0;
        EXPECT_EQ(cache.Find(ViewOf(text), 1, key, kFrom, readTo),
                  text::FindKeyValueIn(ViewOf(text), key, kFrom, expectedReadTo))
            << key << " target " << target << (stop ? " stop" : "");
        EXPECT_EQ(readTo, expectedReadTo) << key << " target " << target;
      }
    }
  }
}

// A stretch whose lines hold more candidates than the cache keeps is
// searched as before, with the same answers.
TEST(KeySearchCache, AStretchOfTooManyCandidatesIsSearched) {
  std::string text = "[S]\r\n";
  std::string line;
  for (int i = 0; i < 300; ++i) line += " a" + std::to_string(i) + "=";
  for (int i = 0; i < 200; ++i) text += line + "\r\n";
  text += "last=1\r\n";
  KeySearchCache cache;
  for (const char* key : {"last", "a5", "a299", "a1= a2", "missing", "last", "a7"}) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      std::uint32_t readTo = 0;
      std::uint32_t expectedReadTo = 0;
      EXPECT_EQ(cache.Find(ViewOf(text), 1, key, 5, readTo), text::FindKeyValueIn(ViewOf(text), key, 5, expectedReadTo))
          << key;
      EXPECT_EQ(readTo, expectedReadTo) << key;
    }
  }
}

}  // namespace
