// Random edits, each made both by the handler and by LiteralProfile, a
// model written here that reads and edits a std::string by the rules as
// they are stated (docs/format.md, "What the edits write", and the
// contract comments of include/profile_handler.h), one byte at a time and
// without the module's scanners. After every edit the handler's result,
// text and dirty flag equal the model's, and its section lookups the
// model's walk; after every load and Reload its index lookups equal the
// model's reading of the text. Edits here make headers appear and vanish:
// keys and values that begin a line with '[', deletions that span
// headers, names holding ']'. Then runs of edits with nothing read
// between them, so that added key lines wait to be placed together,
// compared with the same edits each placed at once and with the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_handler.h"

namespace {

using testing_support::TestHandler;

// ---- The model ----

// The byte at `at`; the text's closing NUL, and nothing else, behind it.
char At(const std::string& text, std::size_t at) { return at < text.size() ? text[at] : '\0'; }
bool EndsLine(char c) { return c == '\r' || c == '\n' || c == '\0'; }
bool BreaksLine(char c) { return c == '\r' || c == '\n'; }
char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the text from `at` on begins with `name`, letters folded.
bool FoldedAt(const std::string& text, std::size_t at, const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Folded(At(text, at + i)) != Folded(name[i])) return false;
  }
  return true;
}
bool FoldedEqual(const std::string& a, const std::string& b) { return a.size() == b.size() && FoldedAt(a, 0, b); }

// The '[' that may open headers: one at a line start (the text start or
// behind CR, LF or NUL), and every '[' directly behind such a one.
std::vector<bool> Openings(const std::string& text) {
  std::vector<bool> opens(text.size(), false);
  for (std::size_t at = 0; at < text.size(); ++at) {
    opens[at] = text[at] == '[' && (at == 0 || EndsLine(text[at - 1]) || opens[at - 1]);
  }
  return opens;
}

// The '[' of the counted headers, in text order: openings whose line holds
// a ']' behind them.
std::vector<std::size_t> Headers(const std::string& text) {
  const std::vector<bool> opens = Openings(text);
  std::vector<std::size_t> headers;
  for (std::size_t open = 0; open < text.size(); ++open) {
    if (!opens[open]) continue;
    std::size_t at = open + 1;
    while (!EndsLine(At(text, at)) && text[at] != ']') ++at;
    if (At(text, at) == ']') headers.push_back(open);
  }
  return headers;
}

// A counted header's name: everything between its '[' and the first ']'.
std::string NameAt(const std::string& text, std::size_t open) {
  return text.substr(open + 1, text.find(']', open + 1) - open - 1);
}

struct Section {
  std::size_t open;  // its '['
  std::size_t body;  // behind its ']' and the CR, LF, space and tab bytes that follow
};

// The section whose name of `length` characters follows the '[' at `open`.
Section SectionAt(const std::string& text, std::size_t open, std::size_t length) {
  std::size_t body = open + 1 + length + 1;
  while (body < text.size() && (BreaksLine(text[body]) || text[body] == ' ' || text[body] == '\t')) ++body;
  return Section{open, body};
}

// The first opening followed by the name, letters folded, and a ']'.
std::optional<Section> FindSection(const std::string& text, const std::string& name) {
  const std::vector<bool> opens = Openings(text);
  for (std::size_t open = 0; open < text.size(); ++open) {
    if (opens[open] && FoldedAt(text, open + 1, name) && At(text, open + 1 + name.size()) == ']') {
      return SectionAt(text, open, name.size());
    }
  }
  return std::nullopt;
}

// The search of SetString and DeleteKey from `from`: the offset behind the
// '=' of the first place where the key, letters folded, stands directly
// before a '=' and directly behind CR, LF or a space. At each position the
// key is compared as far as it matches; the search gives up when that
// comparison stops at a '[' that begins a line. For a key that does not
// begin with '[' that is every line beginning with '['; a key that does
// begin with one matches that '[' and so is searched for past such lines.
std::optional<std::size_t> FindKeyValue(const std::string& text, const std::string& key, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    std::size_t matched = 0;
    while (matched < key.size() && Folded(At(text, at + matched)) == Folded(key[matched])) ++matched;
    const std::size_t stop = at + matched;
    if (stop > 0 && BreaksLine(text[stop - 1]) && At(text, stop) == '[') return std::nullopt;
    if (matched == key.size() && At(text, stop) == '=' && at > 0 && (BreaksLine(text[at - 1]) || text[at - 1] == ' ')) {
      return stop + 1;
    }
  }
  return std::nullopt;
}

// A first ';' not behind '\' cuts the string; each "\;" before it reads ';'.
std::string CutComment(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == ';') {
      out += ';';
      ++i;
    } else if (s[i] == ';') {
      break;
    } else {
      out += s[i];
    }
  }
  return out;
}
std::string TrimSpaces(const std::string& s) {
  const std::size_t begin = s.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}
// One enclosing pair of double quotes goes; a lone '"' leaves nothing.
std::string Unquoted(const std::string& s) {
  if (s.empty() || s.front() != '"' || s.back() != '"') return s;
  return s.size() == 1 ? std::string() : s.substr(1, s.size() - 2);
}

// GetString's answer from an index built of `text`: the value of the
// first key line of the first header named `section` whose key part, with
// comment cut and spaces trimmed, is `key`. The body's lines are read in
// pieces of at most PROFILE_MAX_KEY_LINE_LENGTH characters, one line end
// (or the character behind a full piece) passed after each; a line with
// an empty key part is passed over, one whose key part begins with '['
// ends the body, and so does a NUL.
std::optional<std::string> IndexedValue(const std::string& text, const std::string& section, const std::string& key) {
  if (section.size() > PROFILE_MAX_NAME_LENGTH || key.size() > PROFILE_MAX_NAME_LENGTH) return std::nullopt;
  std::optional<Section> found;
  for (const std::size_t open : Headers(text)) {
    if (FoldedEqual(NameAt(text, open), section)) {
      found = SectionAt(text, open, section.size());
      break;
    }
  }
  if (!found) return std::nullopt;
  std::size_t at = found->body;
  while (At(text, at) != '\0') {
    std::size_t end = at;
    while (end - at < PROFILE_MAX_KEY_LINE_LENGTH && !EndsLine(At(text, end))) ++end;
    const std::string piece = text.substr(at, end - at);
    at = At(text, end) == '\0' ? end : end + 1;
    const std::size_t equals = piece.find('=');
    const std::string keyPart = piece.substr(0, equals);
    if (keyPart.empty()) continue;
    if (keyPart[0] == '[') break;
    if (!FoldedEqual(TrimSpaces(CutComment(keyPart)).substr(0, PROFILE_MAX_NAME_LENGTH), key)) continue;
    if (equals == std::string::npos || piece.size() - equals - 1 > PROFILE_MAX_VALUE_LENGTH) return std::string();
    return Unquoted(TrimSpaces(CutComment(piece.substr(equals + 1))));
  }
  return std::nullopt;
}

bool HoldsLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The text as the edits leave it, and the index as of the last load or
// Reload, which SetString's test for an unchanged value reads.
class LiteralProfile {
 public:
  explicit LiteralProfile(std::string text) : text_(std::move(text)), indexed_(text_) {}

  const std::string& text() const { return text_; }
  bool dirty() const { return dirty_; }
  std::optional<std::string> Indexed(const std::string& section, const std::string& key) const {
    return IndexedValue(indexed_, section, key);
  }

  int SetString(const std::string& section, const std::string& key, const std::string& value) {
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) return 0;
    const std::optional<std::string> current = Indexed(section, key);
    if (current && current->size() < 1024 && FoldedEqual(*current, value)) return 1;
    dirty_ = true;
    const std::optional<Section> found = FindSection(text_, section);
    if (!found) {
      text_ += "\r\n[" + section + "]\r\n" + key + "=" + value + "\r\n";
      return 1;
    }
    const std::optional<std::size_t> valueAt = FindKeyValue(text_, key, found->body);
    if (!valueAt) {
      text_.insert(found->body, key + "=" + value + "\r\n");
      return 1;
    }
    std::size_t oldLength = 0;
    while (!EndsLine(At(text_, *valueAt + oldLength))) ++oldLength;
    std::string written = value;
    if (written.size() < oldLength) written.append(oldLength - written.size(), ' ');
    text_.replace(*valueAt, oldLength, written);
    return 1;
  }

  // From the header's '[' to the first '[' at or behind its body start,
  // or to the end of the text.
  int DeleteSection(const std::string& name) {
    const std::optional<Section> found = FindSection(text_, name);
    if (!found) return 0;
    const std::size_t next = text_.find('[', found->body);
    text_.erase(found->open, (next == std::string::npos ? text_.size() : next) - found->open);
    dirty_ = true;
    return 1;
  }

  // From behind the line break before the key (on the text's first line,
  // from the key itself) to its line end and every line break behind it.
  int DeleteKey(const std::string& section, const std::string& key) {
    const std::optional<Section> found = FindSection(text_, section);
    if (!found) return 0;
    const std::optional<std::size_t> valueAt = FindKeyValue(text_, key, found->body);
    if (!valueAt) return 0;
    const std::size_t equals = *valueAt - 1;
    std::size_t start = equals;
    while (start > 0 && !BreaksLine(text_[start - 1])) --start;
    if (start == 0) start = equals - key.size();
    std::size_t end = start;
    while (!EndsLine(At(text_, end))) ++end;
    while (end < text_.size() && BreaksLine(text_[end])) ++end;
    text_.erase(start, end - start);
    dirty_ = true;
    return 1;
  }

  int Reload() {
    indexed_ = text_;
    return static_cast<int>(Headers(text_).size());
  }

 private:
  std::string text_;
  std::string indexed_;
  bool dirty_ = false;
};

// ---- The runs ----

const std::vector<std::string> kNames = {"A", "a", "B", "[a", "a]b", "", "Long section", "z", "[", "]"};
const std::vector<std::string> kKeys = {"k", "K", "x", "[a]", "[", "[b", "a]", " k", "", "x y"};
const std::vector<std::string> kValues = {"", "1", "12345", "[a]", "]", "a[1]", "x]y[z", "; c", "long value here",
                                          "\"q\"", " k=1", "\\;s"};
const std::vector<std::string> kLines = {"[A]", "[a]", "[[a]", "[B]", "  [A]", "k=1", "x=[a]", "[]", "[abc",
                                         "", "; note", "[a]b] k=2", "k = 3", "=v", "[z] x=1", "x y=\" 2 \" ; c",
                                         "k=a\\;b", "\tk=4"};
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

// The handler holds the model's text, and its section lookups answer as
// the model's walk over that text.
void ExpectTheModelsText(const TestHandler& profile, const LiteralProfile& model, const std::string& step) {
  const std::string& text = model.text();
  ASSERT_EQ(profile.Text(), text) << step << " model " << Printable(text);
  ASSERT_EQ(profile.Dirty(), model.dirty()) << step;
  const std::vector<std::size_t> headers = Headers(text);
  const auto count = static_cast<std::int32_t>(headers.size());
  ASSERT_EQ(profile->GetSectionCount(profile.host()), count) << step;
  char name[512];
  for (std::int32_t i = 0; i < count; ++i) {
    ASSERT_EQ(profile->GetSectionName(profile.host(), i, name, sizeof name), 1) << step;
    ASSERT_EQ(name, NameAt(text, headers[static_cast<std::size_t>(i)])) << step << " header " << i;
  }
  EXPECT_EQ(profile->GetSectionName(profile.host(), count, name, sizeof name), 0) << step;
  const char* const data = profile->GetText(profile.host());
  for (const std::string& section : kNames) {
    const char* found = profile->FindSection(profile.host(), section.c_str());
    const std::optional<Section> expected = FindSection(text, section);
    ASSERT_EQ(found == nullptr ? -1 : found - data, expected ? static_cast<std::int64_t>(expected->body) : -1)
        << step << " [" << section << "]";
  }
}

// The handler's index answers as the model's reading of the indexed text.
void ExpectTheModelsIndex(const TestHandler& profile, const LiteralProfile& model,
                          const std::vector<std::string>& names, const std::vector<std::string>& keys,
                          const std::string& step) {
  for (const std::string& section : names) {
    for (const std::string& key : keys) {
      ASSERT_EQ(profile.Indexed(section.c_str(), key.c_str()), model.Indexed(section, key).value_or("<missing>"))
          << step << " [" << section << "] " << key;
    }
  }
}

// A fixture of the rules where a lone random run may miss them: the model
// and the handler agree on each, and the model writes what the rule says.
TEST(EditDifferential, TheModelWritesWhatTheRulesSay) {
  struct Case {
    const char* text;
    const char* edit;  // "set", "section" or "key"
    const char* section;
    const char* key;
    const char* value;
    int result;
    std::string written;
  };
  const Case cases[] = {
      {"[S]\r\nk=1 ; note\r\n", "set", "S", "k", "22", 1, "[S]\r\nk=22" + std::string(6, ' ') + "\r\n"},
      {"[S]\nk = 1\n", "set", "s", "k", "2", 1, "[S]\nk=2\r\nk = 1\n"},
      {"[S]\r\nx=the k=1\r\n", "set", "S", "k", "long", 1, "[S]\r\nx=the k=long\r\n"},
      {"[S]\r\n[T]\r\nk=1\r\n", "set", "S", "k", "2", 1, "[S]\r\nk=2\r\n[T]\r\nk=1\r\n"},
      {"[S]\r\nk=1\r\n", "set", "S", "k", "1", 1, "[S]\r\nk=1\r\n"},  // equals the indexed value
      {"[S]\r\n[=\r\n", "set", "S", "[", "x]y", 1, "[S]\r\n[=x]y\r\n"},    // a longer value makes a header
      {"[S]\r\nk=1\r\n", "set", "S", "k", "a\nb", 0, "[S]\r\nk=1\r\n"},
      {"x=1", "set", "S", "k", "v", 1, "x=1\r\n[S]\r\nk=v\r\n"},
      {"[S] k=1\r\n[T]", "key", "S", "k", "", 1, "[S] [T]"},
      {"x\r\n[S] k=1\r\ny=2", "key", "S", "k", "", 1, "x\r\ny=2"},
      {"[S]\r\nk=1\r\n\r\n\r\n; c\r\n", "key", "S", "k", "", 1, "[S]\r\n; c\r\n"},
      {"[S]\r\nk = 1\r\n", "key", "S", "k", "", 0, "[S]\r\nk = 1\r\n"},
      {"; top\r\n[S]\r\nx=a[1]\r\n[T]\r\n", "section", "S", "", "", 1, "; top\r\n[1]\r\n[T]\r\n"},
      {"[[a]\r\nk=1\r\n[b]", "section", "a", "", "", 1, "[[b]"},
      {"[a]b]\r\nk=1\r\n", "section", "a]b", "", "", 1, ""},
  };
  for (const Case& c : cases) {
    TestHandler profile(c.text);
    LiteralProfile model(c.text);
    int results[2];
    if (std::string(c.edit) == "set") {
      results[0] = profile->SetString(profile.host(), c.section, c.key, c.value);
      results[1] = model.SetString(c.section, c.key, c.value);
    } else if (std::string(c.edit) == "section") {
      results[0] = profile->DeleteSection(profile.host(), c.section);
      results[1] = model.DeleteSection(c.section);
    } else {
      results[0] = profile->DeleteKey(profile.host(), c.section, c.key);
      results[1] = model.DeleteKey(c.section, c.key);
    }
    const std::string step = std::string(c.edit) + " on " + Printable(c.text);
    EXPECT_EQ(results[1], c.result) << step;
    EXPECT_EQ(model.text(), c.written) << step;
    EXPECT_EQ(results[0], results[1]) << step;
    ExpectTheModelsText(profile, model, step);
  }
}

TEST(EditDifferential, EveryEditWritesTheModelsTextAndLookupsFollowIt) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const std::string text = RandomText(random);
    TestHandler profile(text);
    LiteralProfile model(text);
    const std::string loaded = "seed " + std::to_string(seed) + " loaded " + Printable(text);
    ExpectTheModelsText(profile, model, loaded);
    ExpectTheModelsIndex(profile, model, kNames, kKeys, loaded);
    if (HasFatalFailure()) return;
    for (int edit = 0; edit < 40; ++edit) {
      const std::string& section = Pick(random, kNames);
      const std::string& key = Pick(random, kKeys);
      const std::string before = Printable(profile.Text());
      std::string step;
      int results[2];
      switch (random() % 6) {
        case 0:
        case 1:
        case 2: {
          const std::string& value = Pick(random, kValues);
          results[0] = profile->SetString(profile.host(), section.c_str(), key.c_str(), value.c_str());
          results[1] = model.SetString(section, key, value);
          step = "SetString " + key + "=" + value;
          break;
        }
        case 3:
          results[0] = profile->DeleteSection(profile.host(), section.c_str());
          results[1] = model.DeleteSection(section);
          step = "DeleteSection";
          break;
        case 4:
          results[0] = profile->DeleteKey(profile.host(), section.c_str(), key.c_str());
          results[1] = model.DeleteKey(section, key);
          step = "DeleteKey " + key;
          break;
        default:
          results[0] = profile->Reload(profile.host());  // the equality test of SetString then sees the text
          results[1] = model.Reload();
          step = "Reload";
          break;
      }
      const std::string context = "seed " + std::to_string(seed) + " edit " + std::to_string(edit) + " " + step +
                                  " [" + section + "] on " + before;
      ASSERT_EQ(results[0], results[1]) << context;
      ExpectTheModelsText(profile, model, context);
      if (step == "Reload") ExpectTheModelsIndex(profile, model, kNames, kKeys, context);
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
    LiteralProfile model(text);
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
        const int modelled = kind < 8 ? model.SetString(section, key, value) : model.DeleteKey(section, key);
        steps += (kind < 8 ? " set [" : " delete [") + section + "] " + key + "=" + value + ";";
        ASSERT_EQ(results[0], results[1]) << "seed " << seed << steps;
        ASSERT_EQ(results[0], modelled) << "seed " << seed << steps;
      }
      const std::string context = "seed " + std::to_string(seed) + steps + " text " + Printable(atOnce.Text());
      ASSERT_EQ(together.Dirty(), atOnce.Dirty()) << context;
      ASSERT_EQ(together.Text(), atOnce.Text()) << context;
      ExpectTheModelsText(together, model, context);
      if (HasFatalFailure()) return;
      if (random() % 2 == 0) {
        const std::int32_t reloaded = together->Reload(together.host());
        ASSERT_EQ(reloaded, atOnce->Reload(atOnce.host())) << context;
        ASSERT_EQ(reloaded, model.Reload()) << context;
        steps += " reload;";
        for (const std::string& section : names) {
          for (const std::string& key : keys) {
            ASSERT_EQ(together.Indexed(section.c_str(), key.c_str()), atOnce.Indexed(section.c_str(), key.c_str()))
                << context << " reloaded [" << section << "] " << key;
          }
        }
        ExpectTheModelsIndex(together, model, names, keys, context + " reloaded");
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Where a NUL ends a line and also starts a body, a value's line end is a
// body start: lines waiting there would continue the value's line, and a
// tail waiting there stands in front of the section's body. Each sequence
// of edits, nothing read between them, gives the model's results and text.
TEST(EditDifferential, AValueEndingWhereABodyStartsEditsAsTheModel) {
  struct Edit {
    const char* section;
    const char* key;
    const char* value;
  };
  struct Sequence {
    std::string text;
    std::vector<Edit> edits;
  };
  // [T a=] stands behind a NUL, so its body starts at the NUL behind it,
  // where the value of the key "a" found in [S] (behind the space) ends.
  const std::string text = std::string("[S]\r\nx=0\0[T a=]\0z=1", 20);
  const std::string twoBrackets = std::string("[S]\r\nx=0\0[T a=]]\0z=1", 21);
  const Sequence sequences[] = {
      {text, {{"T a=", "n", "1"}, {"S", "a", "longer value"}, {"S", "a", "x"}, {"T a=", "m", "2"}}},
      {text, {{"T a=", "n", "1"}, {"S", "a", "]]"}, {"T a=", "n", "22"}}},
      {twoBrackets, {{"S", "a", "]]x"}, {"T a=", "n", "1"}, {"S", "a", "]]xyz"}, {"T a=", "z", "2"}}},
      {twoBrackets, {{"S", "a", "]]x"}, {"S", "a", "]]x=k"}, {"T a=", "k", "3"}, {"S", "k", "4"}}},
      // A tail waiting where [T a=]'s body starts is its body's first byte.
      {text, {{"S", "a", "]x"}, {"T a=", "n", "1"}, {"T a=", "m", "2"}}},
      // [T a=]'s body starts inside the value: a shorter value is written
      // over the value as the line waiting there ends it.
      {twoBrackets, {{"S", "a", "]]x"}, {"T a=", "n", "1"}, {"S", "a", "]]"}}},
  };
  for (const Sequence& sequence : sequences) {
    TestHandler profile(sequence.text);
    LiteralProfile model(sequence.text);
    std::string steps = Printable(sequence.text) + ":";
    for (const Edit& edit : sequence.edits) {
      steps += std::string(" set [") + edit.section + "] " + edit.key + "=" + edit.value + ";";
      ASSERT_EQ(profile->SetString(profile.host(), edit.section, edit.key, edit.value),
                model.SetString(edit.section, edit.key, edit.value))
          << steps;
    }
    ExpectTheModelsText(profile, model, steps);
    if (HasFatalFailure()) return;
  }
}

// Bodies of thousands of lines, where SetString's searches go through the
// tables it keeps for long bodies, and values made longer wait as tails:
// runs of sets (same, shorter and longer values, values holding '=',
// spaces, ']' and '[', the same key again, keys behind spaces and holding
// them, keys beginning with '['), additions and deletions with nothing read
// between give the model's results and text.
std::string LargeBodies(std::mt19937& random) {
  std::string text;
  for (int section = 0; section < 3; ++section) {
    text += "[L" + std::to_string(section) + "]\r\n";
    for (int line = 0; line < 1500; ++line) {
      if (random() % 4 == 0) {
        // Lines beginning with '[' end a search: only a few.
        const std::string& line = Pick(random, kLines);
        text += line.empty() || line[0] != '[' || random() % 40 == 0 ? line : "  " + line;
      } else {
        text += "key" + std::to_string(random() % 600) + (random() % 5 == 0 ? " x" : "") + "=" +
                std::string(random() % 12, 'v') + (random() % 7 == 0 ? " k=9" : "");
      }
      text += random() % 20 == 0 ? Pick(random, kBreaks) : "\r\n";
    }
  }
  return text;
}

TEST(EditDifferential, LargeBodiesEditedTogetherGiveTheModelsText) {
  const std::vector<std::string> values = {"", "1", "v", "vvvvvvvvvvvvvvvvvvvv", "a=b", "x y", " k=1", "]", "[a]",
                                           "a]b", "c[", "long value here", "  ", "\"q\""};
  std::vector<std::string> names = {"L0", "L1", "L2", "A", "a"};
  std::vector<std::string> keys = {"k", "K", "x", "[a]", "[", " k", "x y", "a b", "b", "n1", "key599 x", "ey1"};
  for (int i = 0; i < 600; i += 37) keys.push_back("key" + std::to_string(i));
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    const std::string text = LargeBodies(random);
    TestHandler profile(text);
    LiteralProfile model(text);
    std::string steps;
    for (int run = 0; run < 4; ++run) {
      const int edits = 20 + static_cast<int>(random() % 120);
      for (int edit = 0; edit < edits; ++edit) {
        const std::string& section = Pick(random, names);
        const std::string& key = Pick(random, keys);
        const std::string& value = Pick(random, values);
        const bool deletes = random() % 25 == 0;
        const int result = deletes ? profile->DeleteKey(profile.host(), section.c_str(), key.c_str())
                                   : profile->SetString(profile.host(), section.c_str(), key.c_str(), value.c_str());
        const int modelled = deletes ? model.DeleteKey(section, key) : model.SetString(section, key, value);
        steps += (deletes ? " delete [" : " set [") + section + "] " + key + "=" + value + ";";
        ASSERT_EQ(result, modelled) << "seed " << seed << steps;
      }
      const std::string context = "seed " + std::to_string(seed) + steps;
      ASSERT_EQ(profile.Dirty(), model.dirty()) << context;
      ExpectTheModelsText(profile, model, context);
      if (HasFatalFailure()) return;
      if (random() % 2 == 0) {
        ASSERT_EQ(profile->Reload(profile.host()), model.Reload()) << context;
        steps += " reload;";
        ExpectTheModelsIndex(profile, model, names, keys, context + " reloaded");
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
