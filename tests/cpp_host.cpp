// A host written in C++17 with profile_handler.hpp: the built module is
// loaded by its path, as a host program loads it, and used only through the
// wrapper's classes. Built as C++17 with -pedantic so that the header is
// checked at the oldest standard it supports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <profile_handler.hpp>

namespace {

using profile_handler::Handler;
using profile_handler::KeyLine;
using profile_handler::Module;
using profile_handler::Point;
using profile_handler::Rect;

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
  // std::string and not a literal. If no folder can be made, path_ stays empty, and the destructor
  // takes that as nothing to remove.
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "cpp_host.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The overload taking an error_code reports a failed removal through it. The throwing overload
    // could let an exception leave the destructor, which would end the whole test program.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and whichever object died first would remove the folder under
  // the other.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // This joins names and touches nothing on disk, so a test can also ask for a path whose parent
  // folder does not exist.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, so a caller that must tell a missing file
// from an empty one checks for existence separately.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before the next statement lets a handler open the path. An existing file is truncated first.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The built module, loaded once for the whole test program.
const Module& BuiltModule() {
  // A function-local static is initialised on the first call and lives until the program exits, so
  // the returned reference stays valid for every test.
  static const std::optional<Module> module = Module::Load(PROFILE_HANDLER_MODULE_PATH);
  if (!module) std::abort();  // every test below needs it; the loading test says why
  return *module;
}

Handler NewHandler() {
  std::optional<Handler> handler = BuiltModule().NewHandler();
  if (!handler) std::abort();
  // The handler is moved out of the optional; returning *handler without the move would ask for a
  // copy.
  return std::move(*handler);
}

// A handler holding `text`, loaded from memory.
Handler Holding(std::string_view text) {
  Handler handler = NewHandler();
  // This tests whether a count came back, not its value: a text without sections gives 0, which is
  // a success, while a refused call gives nullopt.
  if (!handler.OpenMemory(text)) std::abort();
  return handler;
}

// The item type comes from the range's iterator, so one helper serves both Sections() and Keys().
// The items are copied into the vector and can be compared after the range is gone.
template <typename Range>
auto Collect(const Range& range) {
  using Item = typename std::iterator_traits<decltype(range.begin())>::value_type;
  return std::vector<Item>(range.begin(), range.end());
}

TEST(CppHostModule, LoadsTheBuiltModuleAndMakesIndependentHandlers) {
  std::string reason;
  std::optional<Module> module = Module::Load(PROFILE_HANDLER_MODULE_PATH, &reason);
  ASSERT_TRUE(module.has_value()) << reason;
  std::optional<Handler> first = module->NewHandler();
  std::optional<Handler> second = module->NewHandler();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ(first->OpenMemory("[A]\r\nk=1\r\n"), 1);
  EXPECT_EQ(first->GetString("A", "k"), "1");
  // The first handler already holds [A] here, so a missing value in the second shows that the two
  // share no text.
  EXPECT_EQ(second->GetString("A", "k"), std::nullopt);

  {
    // Moving from *module leaves the optional engaged around a moved-from Module. The inner block
    // destroys the new owner at its closing brace, and the reset after it destroys the emptied
    // one.
    const Module moved = std::move(*module);
    EXPECT_TRUE(moved.NewHandler().has_value());
  }
  module.reset();
  // The handlers keep the library loaded after every Module is gone.
  EXPECT_EQ(first->GetInt("A", "k"), 1);
  EXPECT_EQ(second->OpenMemory("[B]\r\n"), 1);
}

// The cases fail at different stages: no file at the path, a file that is not a library, and a
// library that loads but lacks the exports. Each has to give a reason that holds the expected
// words.
TEST(CppHostModule, RefusesWhatIsNotAProfileHandlerModule) {
  ScratchFolder folder;
  const std::string text = folder.File("not-a-library.so");
  WriteFile(text, "[A]\nk=1\n");
  struct Case {
    std::string path;
    const char* reasonHolds;
  };
  const Case cases[] = {
      {folder.File("missing.so"), "missing.so"},
      {text, "not-a-library.so"},
      {PROFILE_HANDLER_OTHER_LIBRARY_PATH, "an export is missing"},  // a real library without the exports
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(Module::Load(c.path, &reason).has_value()) << c.path;
    EXPECT_NE(reason.find(c.reasonHolds), std::string::npos) << reason;
    // rfind with position 0 can match only at the start, so this is a prefix test: 0 when the
    // reason begins with the path and a colon, npos otherwise.
    EXPECT_EQ(reason.rfind(c.path + ": ", 0), 0u) << reason;  // the reason names the file first
  }
  EXPECT_FALSE(Module::Load(folder.File("missing.so")).has_value());  // the reason is optional
}

TEST(CppHostFiles, OpensEditsSavesAndReadsBack) {
  ScratchFolder folder;
  const std::string path = folder.File("setup.ini");
  WriteFile(path, "[Window]\r\nWidth=640\r\n");
  {
    // The block ends this handler's life before the file is read back, so the checks that follow
    // see only what Save put on disk.
    Handler profile = NewHandler();
    ASSERT_TRUE(profile.Open(path));
    EXPECT_EQ(profile.GetInt("window", "WIDTH"), 640);  // names match with ASCII case folded
    EXPECT_TRUE(profile.SetInt("Window", "Width", 800));
    EXPECT_TRUE(profile.SetString("Colors", "Back", "#102030"));
    EXPECT_TRUE(profile.Save());
  }
  // 800 is as long as 640 and replaces it in place. Colors did not exist, so it is appended behind
  // a CR LF of its own, which is the blank line between the two sections.
  EXPECT_EQ(ReadFile(path), "[Window]\r\nWidth=800\r\n\r\n[Colors]\r\nBack=#102030\r\n");
  Handler again = NewHandler();
  ASSERT_TRUE(again.Open(path));
  EXPECT_EQ(again.GetInt("Window", "Width"), 800);
  EXPECT_EQ(again.GetString("Colors", "Back"), "#102030");
}

TEST(CppHostFiles, FailedOpenLoadsNothingAndSaveWritesNothing) {
  ScratchFolder folder;
  Handler profile = NewHandler();
  // The parent folder is absent, so the file can be neither opened nor created. A missing file in
  // an existing folder would not do for this test, since Open creates it.
  const std::string path = folder.File("no-such-folder/setup.ini");
  EXPECT_FALSE(profile.Open(path));
  EXPECT_EQ(profile.SectionCount(), 0);
  // Editing needs no file: the handler accepts the value in memory, and the failure shows up at
  // Save, which has no opened file to write.
  EXPECT_TRUE(profile.SetString("A", "k", "1"));
  EXPECT_FALSE(profile.Save());
  EXPECT_FALSE(fs::exists(path));
}

TEST(CppHostFiles, AMissingFileIsCreatedEmpty) {
  ScratchFolder folder;
  const std::string path = folder.File("new.ini");
  Handler profile = NewHandler();
  ASSERT_TRUE(profile.Open(path));
  // The file exists directly after Open, before any Save.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(profile.SectionCount(), 0);
  EXPECT_TRUE(Collect(profile.Sections()).empty());
}

// The value of entry `name` in the shipped key table.
std::string ShippedPassphrase(const std::string& name) {
  std::istringstream table(ReadFile(PROFILE_HANDLER_SOURCE_DIR "/crypto/default.keys"));
  for (std::string line; std::getline(table, line);) {
    // The name is matched together with its '=' at the start of the line, so an entry whose name
    // merely begins the same way is passed over. The rest of the line, further '=' included, is
    // the value.
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  std::abort();
}

TEST(CppHostMemory, OpenMemoryCountsSectionsAndDeciphersUnderAPassphrase) {
  Handler profile = NewHandler();
  EXPECT_EQ(profile.OpenMemory("[a]\r\n[b]\r\n"), 2);
  // An empty text is loaded successfully with 0 sections; it is not reported as nullopt.
  EXPECT_EQ(profile.OpenMemory(""), 0);

  const std::string fixtures = PROFILE_HANDLER_SOURCE_DIR "/tests/fixtures/";
  const std::string plain = ReadFile(fixtures + "sample.ini");
  const std::string passphrase = ShippedPassphrase("PassphraseOther");
  ASSERT_TRUE(profile.OpenMemory(ReadFile(fixtures + "sample.other.enc"), passphrase));
  // The text is read through the C interface under the wrapper, which allows a comparison of the
  // whole text with the plain fixture, byte for byte.
  EXPECT_EQ(profile.get()->vtable->GetText(profile.get()), plain);

  // A passphrase holding a NUL would be cut short by the module.
  EXPECT_EQ(profile.OpenMemory("[S]\r\n", passphrase + std::string(1, '\0')), std::nullopt);
  EXPECT_EQ(profile.get()->vtable->GetText(profile.get()), plain);  // the refused call kept the text
}

TEST(CppHostValues, TypedGettersReadWhatTheModuleReads) {
  const Handler profile = Holding(
      "[V]\r\n"
      "zero=0\r\n"
      "one=1\r\n"
      "word=abc\r\n"
      "rect=1,2,3,4\r\n"
      "point=-5,6\r\n"
      "color=16,32,48\r\n"
      "list=1,,3\r\n"
      "names=one,\"two, three\",four\r\n"
      "empty=\r\n");
  // GetInt: a value that reads as 0 is told from a missing key.
  EXPECT_EQ(profile.GetInt("V", "zero"), 0);
  EXPECT_EQ(profile.GetInt("V", "one"), 1);
  // A value that is no number reads as 0, just like the key holding 0; nullopt is kept for a
  // missing key or section.
  EXPECT_EQ(profile.GetInt("V", "word"), 0);
  EXPECT_EQ(profile.GetInt("V", "missing"), std::nullopt);
  EXPECT_EQ(profile.GetInt("Nowhere", "zero"), std::nullopt);

  const std::optional<Rect> rect = profile.GetRect("V", "rect");
  ASSERT_TRUE(rect);
  EXPECT_EQ((std::vector<std::int32_t>{rect->left, rect->top, rect->right, rect->bottom}),
            (std::vector<std::int32_t>{1, 2, 3, 4}));
  const std::optional<Point> point = profile.GetPoint("V", "point");
  ASSERT_TRUE(point);
  EXPECT_EQ(std::make_pair(point->x, point->y), std::make_pair(-5, 6));
  // The first field goes to the lowest byte: 16, 32 and 48 are 0x10, 0x20 and 0x30, which gives
  // 0x302010.
  EXPECT_EQ(profile.GetColor("V", "color"), 0x302010u);
  EXPECT_EQ(profile.GetRect("V", "point"), std::nullopt);  // too few fields
  EXPECT_EQ(profile.GetPoint("V", "missing"), std::nullopt);
  EXPECT_EQ(profile.GetColor("V", "one"), std::nullopt);

  // The list has as many items as the value has fields. The three fields of "1,,3" give the
  // numbers 1 and 3 first, then a 0 for the place the empty field leaves; an empty value counts as
  // one field and gives a single 0.
  EXPECT_EQ(profile.GetIntList("V", "list"), (std::vector<std::int32_t>{1, 3, 0}));
  EXPECT_EQ(profile.GetIntList("V", "empty"), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(profile.GetIntList("V", "missing"), std::nullopt);
  // A comma inside double quotes does not split the value, and the quotes are dropped from the
  // item. Unlike the integer list, an empty value gives nullopt here, the same answer as a missing
  // key.
  EXPECT_EQ(profile.GetStringList("V", "names"), (std::vector<std::string>{"one", "two, three", "four"}));
  EXPECT_EQ(profile.GetStringList("V", "empty"), std::nullopt);
  EXPECT_EQ(profile.GetStringList("V", "missing"), std::nullopt);
  EXPECT_TRUE(profile.HasSection("v"));
  EXPECT_FALSE(profile.HasSection("W"));
}

TEST(CppHostValues, LongestValueFitsTheBufferAndLongerReadsEmpty) {
  const std::string longest(PROFILE_MAX_VALUE_LENGTH, 'x');
  const Handler profile = Holding("[V]\r\nlong=" + longest + "\r\ntoo=" + longest + "x\r\n");
  EXPECT_EQ(profile.GetString("V", "long"), longest);
  // One character over the limit gives an empty string and not nullopt: the key is still known,
  // but no shortened value is handed out.
  EXPECT_EQ(profile.GetString("V", "too"), "");
}

TEST(CppHostEditing, SettersTakeUnterminatedViewsAndLookupsSeeThemAfterReload) {
  Handler profile = Holding("[Main]\r\nWidth=640\r\n");
  // Views into one buffer: none of them ends in a NUL where it ends.
  const std::string buffer = "MainWidthHeight1024";
  // The offsets cut the 19 characters into Main (0 to 3), Width (4 to 8), Height (9 to 14) and
  // 1024 (15 to 18). Passing data() on as a C string would make the section name the whole buffer.
  const std::string_view section(buffer.data(), 4), width(buffer.data() + 4, 5), height(buffer.data() + 9, 6),
      value(buffer.data() + 15, 4);
  EXPECT_TRUE(profile.SetString(section, width, value));
  EXPECT_TRUE(profile.SetRect(section, "Frame", Rect{1, 2, 3, 4}));
  EXPECT_TRUE(profile.SetPoint(section, "Origin", Point{-1, 7}));
  EXPECT_TRUE(profile.SetIntList(section, "List", {5, 6, 7}));
  EXPECT_TRUE(profile.SetIntList(section, "None", {}));
  EXPECT_TRUE(profile.SetInt(section, height, -3));
  EXPECT_EQ(profile.GetString("Main", "Width"), "640");  // the index is a snapshot until Reload
  // Reload returns the section count, which is still 1 because all edits went into [Main]. It also
  // rebuilds the index that the getters below read.
  EXPECT_EQ(profile.Reload(), 1);
  EXPECT_EQ(profile.GetString("Main", "Width"), "1024");
  EXPECT_EQ(profile.GetInt("Main", "Height"), -3);
  EXPECT_EQ(profile.GetString("Main", "Frame"), "1,2,3,4");
  EXPECT_EQ(profile.GetString("Main", "Origin"), "-1,7");
  EXPECT_EQ(profile.GetIntList("Main", "List"), (std::vector<std::int32_t>{5, 6, 7}));
  EXPECT_EQ(profile.GetString("Main", "None"), "");
}

TEST(CppHostEditing, StringsHoldingANulFailWithoutReachingTheModule) {
  Handler profile = Holding("[A]\r\nk=1\r\n");
  const std::string before = profile.get()->vtable->GetText(profile.get());
  // The length is given explicitly because a view built from the literal alone would stop at the
  // first NUL and hold just "A".
  const std::string_view nul("A\0B", 3);
  EXPECT_FALSE(profile.SetString(nul, "k", "2"));
  EXPECT_FALSE(profile.SetString("A", nul, "2"));
  EXPECT_FALSE(profile.SetString("A", "k", nul));  // would have written "A" alone
  EXPECT_FALSE(profile.SetInt("A", nul, 2));
  // Cut at the NUL, these names would be the existing key k and section A, and the deletions would
  // succeed. A false result therefore shows that the strings were refused whole.
  EXPECT_FALSE(profile.DeleteKey("A", std::string_view("k\0x", 3)));
  EXPECT_FALSE(profile.DeleteSection(std::string_view("A\0", 2)));
  EXPECT_FALSE(profile.Open(std::string_view("a.ini\0b", 7)));
  EXPECT_EQ(profile.GetString(std::string_view("A\0", 2), "k"), std::nullopt);
  EXPECT_EQ(profile.GetInt("A", std::string_view("k\0", 2)), std::nullopt);
  EXPECT_FALSE(profile.HasSection(std::string_view("A\0", 2)));
  EXPECT_EQ(profile.get()->vtable->GetText(profile.get()), before);
}

TEST(CppHostEditing, DeletesKeysAndSections) {
  Handler profile = Holding("[A]\r\nk=1\r\nj=2\r\n[B]\r\nx=1\r\n");
  EXPECT_TRUE(profile.DeleteKey("A", "k"));
  // The second deletion fails without a Reload in between, so edits search the current text and
  // not the index.
  EXPECT_FALSE(profile.DeleteKey("A", "k"));
  EXPECT_TRUE(profile.DeleteSection("B"));
  EXPECT_FALSE(profile.DeleteSection("B"));
  // The section list also follows the current text at once, while GetString needs the Reload below
  // before it reports k as missing.
  EXPECT_EQ(Collect(profile.Sections()), (std::vector<std::string>{"A"}));
  EXPECT_EQ(profile.Reload(), 1);
  EXPECT_EQ(profile.GetString("A", "k"), std::nullopt);
  EXPECT_EQ(profile.GetString("A", "j"), "2");
}

TEST(CppHostEnumeration, SectionsAndKeysComeInTextOrder) {
  const Handler profile = Holding(
      "top=before any header\r\n"
      "[Zeta]\r\nb=2\r\na = 1 ;note\r\n; a comment line\r\nbare\r\n"
      "[Alpha]\r\n"
      "[zeta]\r\nc=3\r\n");
  // Zeta and zeta are listed separately although a lookup treats them as the same name. The line
  // above the first header belongs to no section.
  EXPECT_EQ(Collect(profile.Sections()), (std::vector<std::string>{"Zeta", "Alpha", "zeta"}));
  std::vector<std::pair<std::string, std::string>> lines;
  // Keys are trimmed but values come raw, so "a = 1 ;note" keeps its leading space and its note. A
  // comment line gives an empty pair, and a line without '=' gives a key with an empty value.
  for (const KeyLine& line : profile.Keys("ZETA")) lines.emplace_back(line.key, line.value);  // the first Zeta
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                       {"b", "2"}, {"a", " 1 ;note"}, {"", ""}, {"bare", ""}}));
  EXPECT_TRUE(Collect(profile.Keys("Alpha")).empty());
  EXPECT_TRUE(Collect(profile.Keys("Missing")).empty());
  // The temporary handler lives until the end of the full expression, so the range can still read
  // from it while Collect runs.
  EXPECT_TRUE(Collect(NewHandler().Sections()).empty());  // no text held

  auto range = profile.Sections();
  auto it = range.begin();
  EXPECT_EQ(*it++, "Zeta");  // post-increment hands back the item it stood on
  // Alpha has 5 letters and Zeta 4, so the size shows that the iterator moved on.
  EXPECT_EQ(it->size(), 5u);
  EXPECT_NE(it, range.end());
}

TEST(CppHostEnumeration, ASectionNameOfAnyLengthComesWhole) {
  // The lengths lie at and just past PROFILE_MAX_NAME_LENGTH and far beyond it, so a wrapper
  // reading into one fixed buffer of that size would return a cut name.
  for (const std::size_t length : {std::size_t{1}, std::size_t{PROFILE_MAX_NAME_LENGTH},
                                   std::size_t{PROFILE_MAX_NAME_LENGTH + 1}, std::size_t{5000}}) {
    const std::string name(length, 'n');
    const Handler profile = Holding("[" + name + "]\r\nk=1\r\n");
    EXPECT_EQ(profile.SectionName(0), name) << length;
    EXPECT_EQ(profile.SectionName(1), std::nullopt);
    EXPECT_EQ(profile.SectionName(-1), std::nullopt);
  }
}

TEST(CppHostHandler, MovesHandOverOwnership) {
  Handler first = Holding("[A]\r\nk=1\r\n");
  // The raw pointer is noted before the move, so the comparison proves that the same module object
  // changed hands and no new one was made.
  ProfileHandler* const raw = first.get();
  Handler second = std::move(first);
  EXPECT_EQ(second.get(), raw);
  EXPECT_EQ(first.get(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
  Handler third = Holding("[B]\r\n");
  third = std::move(second);  // destroys the handler that held [B]
  EXPECT_EQ(third.GetString("A", "k"), "1");
  std::vector<Handler> many;
  for (int i = 0; i < 20; ++i) many.push_back(Holding("[S" + std::to_string(i) + "]\r\n"));  // moved as the vector grows
  EXPECT_EQ(many[7].SectionName(0), "S7");
}

}  // namespace
