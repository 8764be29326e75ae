// Random edits, and after each one the handler's section lookups compared
// with the literal walk over the text as it is then. Edits here make
// headers appear and vanish: keys and values that begin a line with '[',
// deletions that span headers, names holding ']'.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "profile/scanning.h"
#include "support/loaded_profile.h"

namespace {

using testing_support::LoadedProfile;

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

void ExpectLookupsMatchTheWalk(const LoadedProfile& profile, const std::string& step) {
  const profile::TextView view = profile.handler().View();
  const std::int32_t count = profile::CountHeaders(view);
  ASSERT_EQ(profile->GetSectionCount(profile.host()), count) << step;
  char name[512];
  for (std::int32_t i = 0; i < count; ++i) {
    const auto open = static_cast<std::uint32_t>(profile::HeaderAt(view, i));
    const std::string expected(view.data + open + 1, profile::HeaderNameLength(view, open));
    ASSERT_EQ(profile->GetSectionName(profile.host(), i, name, sizeof name), 1) << step;
    ASSERT_EQ(name, expected) << step << " header " << i;
  }
  EXPECT_EQ(profile->GetSectionName(profile.host(), count, name, sizeof name), 0) << step;
  for (const std::string& section : kNames) {
    const char* found = profile->FindSection(profile.host(), section.c_str());
    const std::int64_t expected = profile::FindSectionBody(view, section.c_str());
    ASSERT_EQ(found == nullptr ? profile::kNotFound : found - view.data, expected) << step << " [" << section << "]";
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
    LoadedProfile profile(RandomText(random));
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

}  // namespace
