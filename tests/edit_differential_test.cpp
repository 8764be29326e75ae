// Random edits, and after each one the handler's section lookups compared
// with the literal walk over the text as it is then. Edits here make
// headers appear and vanish: keys and values that begin a line with '[',
// deletions that span headers, names holding ']'. Then runs of edits with
// nothing read between them, so that added key lines wait to be placed
// together, compared with the same edits each placed at once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/scanning.h"
#include "support/test_handler.h"

namespace {

using testing_support::TestHandler;

const std::vector<std::string> kNames = {"A", "a", "B", "[a", "a]b", "", "Long section", "z", "[", "]"};
const std::vector<std::string> kKeys = {"k", "K", "x", "[a]", "[", "[b", "a]", " k", "", "x y"};
const std::vector<std::string> kValues = {"", "1", "12345", "[a]", "]", "a[1]", "x]y[z", "; c", "long value here"};
const std::vector<std::string> kLines = {"[A]", "[a]", "[[a]", "[B]", "  [A]", "k=1", "x=[a]", "[]", "[abc",
                                         "", "; note", "[a]b] k=2", "k = 3", "=v", "[z] x=1"};
const std::vector<std::string> kBreaks = {"\r\n", "\n", "\r", std::string(1, '\0'), "\r\n\r\n"};

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& choices) {
  return choices[random() % choices.size()];
}

std::string RandomText(std::mt19937& random) {
  std::string text;
  const int lines = static_cast<int>(random() % 12);
  for (int i = 0; i < lines; ++i) text += Pick(random, kLines) + Pick(random, kBreaks);
  if (random() % 3 == 0 && !text.empty()) text.pop_back();  // sometimes no final line break
  return text;
}

void ExpectLookupsMatchTheWalk(const TestHandler& profile, const std::string& step) {
  const text::TextView view = profile.View();
  const std::int32_t count = text::CountHeaders(view);
  ASSERT_EQ(profile->GetSectionCount(profile.host()), count) << step;
  char name[512];
  for (std::int32_t i = 0; i < count; ++i) {
    const auto open = static_cast<std::uint32_t>(text::HeaderAt(view, i));
    const std::string expected(view.data + open + 1, text::HeaderNameLength(view, open));
    ASSERT_EQ(profile->GetSectionName(profile.host(), i, name, sizeof name), 1) << step;
    ASSERT_EQ(name, expected) << step << " header " << i;
  }
  EXPECT_EQ(profile->GetSectionName(profile.host(), count, name, sizeof name), 0) << step;
  for (const std::string& section : kNames) {
    const char* found = profile->FindSection(profile.host(), section.c_str());
    const std::int64_t expected = text::FindSectionBody(view, section.c_str());
    ASSERT_EQ(found == nullptr ? text::kNotFound : found - view.data, expected) << step << " [" << section << "]";
  }
}

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

TEST(EditDifferential, SectionLookupsEqualTheLiteralWalkAfterEveryEdit) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    TestHandler profile(RandomText(random));
    ExpectLookupsMatchTheWalk(profile, "seed " + std::to_string(seed) + " loaded");
    for (int edit = 0; edit < 40; ++edit) {
      const std::string& section = Pick(random, kNames);
      const std::string& key = Pick(random, kKeys);
      std::string step;
      switch (random() % 6) {
        case 0:
        case 1:
        case 2:
          profile->SetString(profile.host(), section.c_str(), key.c_str(), Pick(random, kValues).c_str());
          step = "SetString";
          break;
        case 3:
          profile->DeleteSection(profile.host(), section.c_str());
          step = "DeleteSection";
          break;
        case 4:
          profile->DeleteKey(profile.host(), section.c_str(), key.c_str());
          step = "DeleteKey";
          break;
        default:
          profile->Reload(profile.host());  // the equality test of SetString then sees the text
          step = "Reload";
          break;
      }
      ExpectLookupsMatchTheWalk(profile, "seed " + std::to_string(seed) + " edit " + std::to_string(edit) + " " +
                                             step + " [" + section + "] " + key + " text " +
                                             Printable(profile.Text()));
      if (HasFatalFailure()) return;
    }
  }
}

// A text of many sections, so that runs of additions reach different ones.
std::string ManySections(std::mt19937& random) {
  std::string text;
  const int lines = 10 + static_cast<int>(random() % 30);
  for (int i = 0; i < lines; ++i) {
    text += (random() % 2 == 0 ? "[S" + std::to_string(random() % 12) + "]" : Pick(random, kLines)) +
            Pick(random, kBreaks);
  }
  return text;
}

TEST(EditDifferential, KeyLinesPlacedTogetherGiveTheTextOfEditsPlacedAtOnce) {
  std::vector<std::string> names = kNames;
  std::vector<std::string> keys = kKeys;
  for (int i = 0; i < 12; ++i) names.push_back("s" + std::to_string(i));
  for (int i = 0; i < 20; ++i) keys.push_back("n" + std::to_string(i));
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const std::string text = ManySections(random);
    TestHandler together(text);
    TestHandler atOnce(text);
    std::string steps;
    for (int run = 0; run < 6; ++run) {
      const int edits = 1 + static_cast<int>(random() % 30);
      for (int edit = 0; edit < edits; ++edit) {
        const std::string& section = Pick(random, names);
        const std::string& key = Pick(random, keys);
        const std::string& value = Pick(random, kValues);
        int results[2];
        TestHandler* both[2] = {&together, &atOnce};
        const unsigned kind = random() % 10;
        for (int which = 0; which < 2; ++which) {
          TestHandler& profile = *both[which];
          if (kind < 8) {
            results[which] = profile->SetString(profile.host(), section.c_str(), key.c_str(), value.c_str());
          } else {
            results[which] = profile->DeleteKey(profile.host(), section.c_str(), key.c_str());
          }
          if (which == 1) profile.Text();  // places the line at once
        }
        steps += (kind < 8 ? " set [" : " delete [") + section + "] " + key + "=" + value + ";";
        ASSERT_EQ(results[0], results[1]) << "seed " << seed << steps;
      }
      const std::string context = "seed " + std::to_string(seed) + steps + " text " + Printable(atOnce.Text());
      ASSERT_EQ(together.Dirty(), atOnce.Dirty()) << context;
      ASSERT_EQ(together.Text(), atOnce.Text()) << context;
      ExpectLookupsMatchTheWalk(together, context);
      if (HasFatalFailure()) return;
      if (random() % 2 == 0) {
        ASSERT_EQ(together->Reload(together.host()), atOnce->Reload(atOnce.host())) << context;
        steps += " reload;";
        for (const std::string& section : names) {
          for (const std::string& key : keys) {
            ASSERT_EQ(together.Indexed(section.c_str(), key.c_str()), atOnce.Indexed(section.c_str(), key.c_str()))
                << context << " reloaded [" << section << "] " << key;
          }
        }
      }
    }
  }
}

}  // namespace
