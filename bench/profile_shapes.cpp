/*
 * Builds benchmark profile texts in memory along with the offsets of each section name, key and
 * value written. Generate looks up the shape's row in a static table and calls that row's section
 * function with rising numbers until the text is long enough. The section functions draw content
 * from one Random and pass it to one Writer, which appends the bytes and records the offsets in
 * the same step. Both objects carry state from line to line, so adding, dropping or reordering a
 * draw can change all the text that follows.
 */
#include "bench/profile_shapes.h"

#include <array>
#include <functional>
#include <random>

namespace bench {
namespace {

// Appends lines to a GeneratedProfile and records where its sections and
// keys stand.
class Writer {
 public:
  // Keeps a reference and a view, so the profile and the line end's characters must outlive the
  // Writer.
  Writer(GeneratedProfile& out, std::string_view lineEnd) : out_(out), lineEnd_(lineEnd) {}

  std::size_t Size() const { return out_.text.size(); }

  // The offset is taken between the '[' and the name, so a header whose bracket stands at offset
  // 40 is recorded with nameBegin 41.
  void Section(std::string_view name) {
    out_.text += '[';
    out_.sections.push_back(SectionRecord{Offset(), static_cast<std::uint32_t>(name.size())});
    out_.text += name;
    out_.text += ']';
    EndLine();
    atBodyStart_ = true;
  }
  // May come before the first header, since it touches no section record. It also ends the
  // first-line state, so a key behind a comment is recorded with its indentation.
  void Comment(std::string_view words) {
    atBodyStart_ = false;
    out_.text += "; ";
    out_.text += words;
    EndLine();
  }
  void Blank() { EndLine(); }

  // indent, key, equals (holding the '='), value, trailer, line end. A
  // value enclosed in double quotes has its core inside them.
  void Key(std::string_view indent, std::string_view key, std::string_view equals, std::string_view value,
           std::string_view trailer = {}) {
    // A section must already be open: the index is that of the last one recorded, and with none
    // the subtraction would wrap.
    KeyRecord record{};
    record.section = static_cast<std::uint32_t>(out_.sections.size() - 1);
    out_.text += indent;
    // Every engine skips the indentation of a body's first line; the
    // module keeps that of later lines in the key.
    record.keyBegin = atBodyStart_ ? Offset() : Offset() - static_cast<std::uint32_t>(indent.size());
    // Offset() stands behind the indentation here, so the difference is 0 on a body's first line
    // and the indentation's length later. With a tab, an 8-letter key and " = ", that gives 0 + 8
    // + 1 = 9 on the first line and 1 + 8 + 1 = 10 on others. equals must hold a '=', or find
    // returns npos.
    record.rawKeyLength = static_cast<std::uint32_t>(Offset() - record.keyBegin + key.size() + equals.find('='));
    atBodyStart_ = false;
    out_.text += key;
    out_.text += equals;
    record.coreBegin = Offset();
    record.coreLength = static_cast<std::uint32_t>(value.size());
    // The size test keeps a lone quote from counting as a pair. The font value "Segoe UI",9 begins
    // with a quote but ends in 9, so its core is all 12 characters.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      ++record.coreBegin;
      record.coreLength -= 2;
    }
    out_.text += value;
    out_.text += trailer;
    EndLine();
    out_.keys.push_back(record);
  }
  void Key(std::string_view key, std::string_view value) { Key({}, key, "=", value); }

 private:
  std::uint32_t Offset() const { return static_cast<std::uint32_t>(out_.text.size()); }
  void EndLine() { out_.text += lineEnd_; }

  GeneratedProfile& out_;
  std::string_view lineEnd_;
  bool atBodyStart_ = false;  // no line but blank ones since the last header
};

// The generator's random numbers: std::mt19937 gives the same sequence
// everywhere, and so does reducing it with %, unlike the distributions.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // In [0, count).
  std::uint32_t Below(std::uint32_t count) { return static_cast<std::uint32_t>(engine_() % count); }
  // In [low, high].
  std::uint32_t Between(std::uint32_t low, std::uint32_t high) { return low + Below(high - low + 1); }
  // Uses up one number whatever the outcome. A count of 0 would be a division by zero in Below.
  bool OneIn(std::uint32_t count) { return Below(count) == 0; }

 private:
  std::mt19937 engine_;
};

template <std::size_t N>
std::string_view Pick(Random& random, const std::array<std::string_view, N>& words) {
  return words[random.Below(N)];
}

// No folder, file name or extension here holds a quote, comma or semicolon, so a path cannot close
// a quoted value, split a comma-separated list or look like a trailing comment.
constexpr std::array<std::string_view, 16> kFolders = {
    "Program Files", "Users",       "Jane Doe",         "Documents",  "Project Plans", "Shared Data",
    "Backup 2019",   "Quarterly Reports", "Photos",     "Work in Progress", "Archive",    "Downloads",
    "Vendor Tools",  "Data Sets",   "Old Versions",     "Team Files"};
constexpr std::array<std::string_view, 8> kFileNames = {"report",  "budget plan", "notes",           "summary final",
                                                        "invoice", "draft",       "meeting minutes", "scan"};
constexpr std::array<std::string_view, 6> kExtensions = {".docx", ".xlsx", ".txt", ".pdf", ".png", ".csv"};
// These 32 words times the 8 suffixes make the 256 names OptionKey picks from; its constants
// depend on both sizes.
constexpr std::array<std::string_view, 32> kWords = {
    "Show",   "Auto",   "Grid",   "Toolbar", "Status",  "Font",    "Color",  "Tab",
    "Wrap",   "Spell",  "Backup", "Save",    "Zoom",    "Theme",   "Panel",  "Ruler",
    "Margin", "Line",   "Cursor", "Select",  "Indent",  "Scroll",  "Search", "Replace",
    "Print",  "Preview", "Export", "Import", "Sync",    "Proxy",   "Update", "Language"};
constexpr std::array<std::string_view, 8> kSuffixes = {"Enabled", "Size",     "Mode", "Count",
                                                       "Width",   "Interval", "Path", "Name"};
constexpr std::array<std::string_view, 8> kPhrases = {
    "the value below is in pixels",  "kept for older versions", "set by the installer",
    "changed by the options dialog", "0 turns it off",          "restart to apply",
    "one entry per open document",   "see the manual"};

std::string Number(Random& random, std::uint32_t below) { return std::to_string(random.Below(below)); }

// Numbers are drawn independently, so a list may repeat one. A count of 0 gives an empty string.
std::string NumberList(Random& random, std::uint32_t count, std::uint32_t below) {
  std::string list;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i != 0) list += ',';
    list += Number(random, below);
  }
  return list;
}

// "C:\Users\Jane Doe\Documents\budget plan 12.xlsx" and the like.
std::string WindowsPath(Random& random, std::uint32_t folders) {
  std::string path = "C:";
  for (std::uint32_t i = 0; i < folders; ++i) {
    path += '\\';
    path += Pick(random, kFolders);
  }
  path += '\\';
  path += Pick(random, kFileNames);
  path += ' ';
  path += Number(random, 100);
  path += Pick(random, kExtensions);
  return path;
}

std::string Quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

// Key `index` of an options section: a word and a suffix, distinct for
// the first 256 keys of a section (37 and 256 share no factor).
std::string OptionKey(std::uint32_t start, std::uint32_t index) {
  // The low part of the pick chooses the word and the high part the suffix. From start 0 the picks
  // 0, 37 and 74 give ShowEnabled, FontSize and BackupMode.
  const std::uint32_t pick = (start + index * 37) % 256;
  std::string key(kWords[pick % 32]);
  key += kSuffixes[pick / 32];
  // From index 256 on the picks repeat, so the round's number is appended: index 256 has the name
  // of index 0 with a 1 behind it.
  if (index >= 256) key += std::to_string(index / 256);
  return key;
}

std::string OptionValue(Random& random) {
  // Repeated case labels weight the draw: half the values are single numbers. Case 5 alone returns
  // a quoted value, whose core Key narrows; the path of case 6 stays bare although it holds
  // spaces.
  switch (random.Below(8)) {
    case 0: case 1: return Number(random, 2);
    case 2: case 3: return Number(random, 100000);
    case 4: return NumberList(random, 3, 256);
    case 5: return Quoted(std::string(Pick(random, kWords)) + " and " + std::string(Pick(random, kFileNames)));
    case 6: return WindowsPath(random, random.Between(1, 3));
    default: return NumberList(random, random.Between(3, 8), 2000);
  }
}

// A section of typical application settings, about 50 keys: a window's
// geometry and columns, a list of recent files, or a page of options.
// Comments stand here and there; some sections hold blank lines.
void SettingsSection(Writer& out, Random& random, std::uint32_t number) {
  const std::uint32_t kind = random.Below(3);
  const std::string word(Pick(random, kWords));
  static constexpr std::array<std::string_view, 3> kKinds = {"Window.", "Recent.", "Options."};
  if (random.OneIn(4)) out.Comment(Pick(random, kPhrases));
  // The words hold no digits, so the number at the end keeps names apart even when kind and word
  // repeat.
  out.Section(std::string(kKinds[kind]) + word + std::to_string(number));
  const bool blankLines = random.OneIn(3);
  const std::uint32_t keys = random.Between(45, 55);
  std::uint32_t written = 0;
  // Every key of the section passes through here, so written stays exact and extra lines fall only
  // between keys. The caller draws the value before this body draws for a comment or blank line.
  const auto key = [&](std::string_view name, std::string_view value) {
    if (written != 0 && random.OneIn(25)) out.Comment(Pick(random, kPhrases));
    if (blankLines && written != 0 && random.OneIn(10)) out.Blank();
    out.Key(name, value);
    ++written;
  };
  // The window branch writes 12 fixed keys, which leaves 33 to 43 for the option loop at the end.
  if (kind == 0) {
    for (const std::string_view name : {"Left", "Top", "Width", "Height"}) key(name, Number(random, 2000));
    key("Maximized", Number(random, 2));
    key("ShowState", Number(random, 4));
    // One count serves the three column lists and bounds SortColumn, so they agree on the number
    // of columns.
    const std::uint32_t columns = random.Between(4, 12);
    key("ColumnWidths", NumberList(random, columns, 400));
    key("ColumnOrder", NumberList(random, columns, columns));
    key("ColumnVisible", NumberList(random, columns, 2));
    key("SortColumn", Number(random, columns));
    key("SplitterPositions", NumberList(random, 3, 1000));
    key("Font", "\"Segoe UI\",9");
  } else if (kind == 1) {
    key("MaxEntries", "40");
    key("LastFolder", Quoted(WindowsPath(random, random.Between(1, 3))));
    // Fills the section completely, so the option loop below adds nothing here: with 45 keys the
    // last one is File43.
    for (std::uint32_t file = 1; written < keys; ++file) {
      key("File" + std::to_string(file), Quoted(WindowsPath(random, random.Between(1, 3))));
    }
  }
  // Drawn for every kind, even when no option follows. At most 55 options are written, well within
  // the 256 distinct names.
  const std::uint32_t start = random.Below(256);
  for (std::uint32_t option = 0; written < keys; ++option) key(OptionKey(start, option), OptionValue(random));
  out.Blank();
}

// Sections of one to three keys.
void TinySection(Writer& out, Random& random, std::uint32_t number) {
  out.Section("Item." + std::to_string(number));
  const std::uint32_t keys = random.Between(1, 3);
  out.Key("Name", Quoted(std::string(Pick(random, kFileNames)) + ' ' + std::to_string(number)));
  if (keys >= 2) out.Key("Value", Number(random, 100000));
  if (keys >= 3) out.Key("Enabled", Number(random, 2));
  out.Blank();
}

// Values of 200 to 2,000 characters: quoted lists of Windows paths.
void LongValueSection(Writer& out, Random& random, std::uint32_t number) {
  out.Section("SearchPaths." + std::to_string(number));
  out.Key("Count", "20");
  for (std::uint32_t key = 1; key <= 20; ++key) {
    const std::uint32_t length = random.Between(198, 1998);  // inside the quotes
    std::string paths;
    // Whole paths are added until the length is reached, so the resize below can only cut, never
    // pad.
    while (paths.size() < length) {
      if (!paths.empty()) paths += ',';
      paths += WindowsPath(random, random.Between(2, 6));
    }
    // The cut may leave a space, backslash or comma at the end. That character is overwritten, not
    // removed, to keep the drawn length; the two quotes then bring it to 200 to 2,000.
    paths.resize(length);
    while (paths.back() == ' ' || paths.back() == '\\' || paths.back() == ',') paths.back() = 'x';
    out.Key("Path" + std::to_string(key), Quoted(paths));
  }
  out.Blank();
}

// A third of the lines are ';' comments, and half the values carry a
// trailing "; note".
void CommentedSection(Writer& out, Random& random, std::uint32_t number) {
  out.Comment(Pick(random, kPhrases));
  out.Section("Options." + std::to_string(number));
  const std::uint32_t start = random.Below(256);
  const std::uint32_t keys = random.Between(20, 40);
  for (std::uint32_t option = 0; option < keys; ++option) {
    // Half a comment per key makes a third of the lines: 30 keys bring about 15 comments among 45
    // lines.
    if (random.OneIn(2)) out.Comment(Pick(random, kPhrases));
    // Handed to Key apart from the value, so that the recorded core ends before the note.
    const std::string trailer = random.OneIn(2) ? " ; " + std::string(Pick(random, kPhrases)) : std::string();
    out.Key({}, OptionKey(start, option), "=", OptionValue(random), trailer);
  }
  out.Blank();
}

// Spaces around every '='; every other section indents its key lines
// with a tab.
void SpacedSection(Writer& out, Random& random, std::uint32_t number) {
  out.Section("Options." + std::to_string(number));
  const std::string_view indent = number % 2 == 0 ? "" : "\t";
  const std::uint32_t start = random.Below(256);
  const std::uint32_t keys = random.Between(20, 40);
  for (std::uint32_t option = 0; option < keys; ++option) {
    // The space before '=' counts as part of the raw key; the one behind it belongs to neither key
    // nor core.
    out.Key(indent, OptionKey(start, option), " = ", OptionValue(random));
  }
  out.Blank();
}

// A few sections of up to 100,000 keys each.
void HugeSection(Writer& out, Random& random, std::uint32_t number, std::size_t target) {
  out.Section("Table" + std::to_string(number));
  // The size is tested before each row, so a section stops soon after the target is reached
  // instead of running on to 100,000 rows.
  for (std::uint32_t row = 0; row < 100000 && out.Size() < target; ++row) {
    out.Key("Row" + std::to_string(row), row % 3 == 0 ? Quoted(Pick(random, kFileNames)) : NumberList(random, 3, 1000));
  }
  out.Blank();
}

// The shared signature lets Generate call every shape alike; only the huge shape uses target.
struct ShapeGenerator {
  Shape shape;
  std::string_view lineEnd;
  // Writes section `number`; `target` is the size the text is to reach.
  std::function<void(Writer&, Random&, std::uint32_t number, std::size_t target)> section;
};

const std::vector<ShapeGenerator>& Generators() {
  // Built on the first call and never changed afterwards, so the pointers FindGenerator returns
  // stay valid.
  static const std::vector<ShapeGenerator> generators = {
      {{"settings", "about 50 keys a section: window geometry, column lists, recent files as quoted paths, "
                    "options; some comments and blank lines; CR LF"},
       "\r\n", [](Writer& w, Random& r, std::uint32_t n, std::size_t) { SettingsSection(w, r, n); }},
      {{"tiny", "sections of 1 to 3 keys; CR LF"}, "\r\n",
       [](Writer& w, Random& r, std::uint32_t n, std::size_t) { TinySection(w, r, n); }},
      {{"huge", "sections of 100,000 keys; CR LF"}, "\r\n",
       [](Writer& w, Random& r, std::uint32_t n, std::size_t target) { HugeSection(w, r, n, target); }},
      {{"long-values", "values of 200 to 2,000 characters: quoted lists of paths with spaces; CR LF"}, "\r\n",
       [](Writer& w, Random& r, std::uint32_t n, std::size_t) { LongValueSection(w, r, n); }},
      {{"comments", "a third of the lines ';' comments, half the values with a trailing '; note'; CR LF"}, "\r\n",
       [](Writer& w, Random& r, std::uint32_t n, std::size_t) { CommentedSection(w, r, n); }},
      {{"spaced", "spaces around '=', every other section's keys indented by a tab; CR LF"}, "\r\n",
       [](Writer& w, Random& r, std::uint32_t n, std::size_t) { SpacedSection(w, r, n); }},
      {{"settings-lf", "the settings shape with LF line ends"}, "\n",
       [](Writer& w, Random& r, std::uint32_t n, std::size_t) { SettingsSection(w, r, n); }},
      {{"settings-cr", "the settings shape with CR line ends"}, "\r",
       [](Writer& w, Random& r, std::uint32_t n, std::size_t) { SettingsSection(w, r, n); }},
  };
  return generators;
}

const ShapeGenerator* FindGenerator(std::string_view name) {
  for (const ShapeGenerator& generator : Generators()) {
    if (name == generator.shape.name) return &generator;
  }
  return nullptr;
}

}  // namespace

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = [] {
    std::vector<Shape> list;
    // Copies the public part of each row in table order, so a shape added to Generators() is
    // listed without further changes.
    for (const ShapeGenerator& generator : Generators()) list.push_back(generator.shape);
    return list;
  }();
  return shapes;
}

const Shape* FindShape(std::string_view name) {
  for (const Shape& shape : Shapes()) {
    if (name == shape.name) return &shape;
  }
  return nullptr;
}

GeneratedProfile Generate(const Shape& shape, std::size_t bytes) {
  // The shape's name must be one in the table, because the lookup's result is dereferenced
  // directly.
  const ShapeGenerator& generator = *FindGenerator(shape.name);
  GeneratedProfile profile;
  // The extra room is for the last section, which may run past the size asked for.
  profile.text.reserve(bytes + 256 * 1024);
  Writer writer(profile, generator.lineEnd);
  Random random(20240601);
  writer.Comment(std::string("generated profile, shape ") + shape.name);
  writer.Blank();
  // A size the opening comment already meets, such as 0, gives no sections or keys. Recorded
  // offsets have 32 bits, so the text must stay below 4 GiB.
  for (std::uint32_t number = 0; writer.Size() < bytes; ++number) generator.section(writer, random, number, bytes);
  return profile;
}

std::string WithHashComments(std::string text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Looking back for either CR or LF covers all three line ends. The ';' of a trailing note
    // follows a space and stays.
    if (text[at] == ';' && (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n')) text[at] = '#';
  }
  return text;
}

}  // namespace bench
