// SectionIndex::Update against a build of the edited text: every case of
// edits either updates the index to exactly what a build gives, or is one
// the update leaves to a build (and says so before changing anything).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index/edit_journal.h"
#include "index/section_index.h"
#include "support/test_handler.h"
#include "text/header_table.h"
#include "text/pending_lines.h"
#include "text/scanning.h"

namespace {

using section_index::EditJournal;
using section_index::SectionIndex;

text::TextView ViewOf(const std::string& text) { return text::TextView{text.c_str(), static_cast<std::uint32_t>(text.size())}; }

std::unique_ptr<SectionIndex> BuildOf(const std::string& text) {
  text::HeaderTable headers;
  headers.Rebuild(ViewOf(text));
  return SectionIndex::Build(ViewOf(text), headers);
}

// Every answer of `got` equals that of `want`: the enumeration, and the
// lookups of every entry name and key (and of a name and key no entry has).
void ExpectSameAnswers(const SectionIndex& got, const SectionIndex& want, const std::string& context) {
  ASSERT_EQ(got.EntryCount(), want.EntryCount()) << context;
  for (std::uint32_t e = 0; e < want.EntryCount(); ++e) {
    ASSERT_EQ(got.EntryHasName(e), want.EntryHasName(e)) << context;
    ASSERT_EQ(got.EntryName(e), want.EntryName(e)) << context;
    ASSERT_EQ(got.KeyCount(e), want.KeyCount(e)) << context << " entry " << want.EntryName(e);
    const std::string name(want.EntryName(e));
    EXPECT_EQ(got.HasSection(name.c_str()), want.HasSection(name.c_str())) << context;
    for (std::uint32_t k = 0; k < want.KeyCount(e); ++k) {
      ASSERT_EQ(got.Key(e, k), want.Key(e, k)) << context << " [" << name << "] key " << k;
      ASSERT_EQ(got.Value(e, k), want.Value(e, k)) << context << " [" << name << "] " << want.Key(e, k);
      const std::string key(want.Key(e, k));
      EXPECT_EQ(got.Find(name.c_str(), key.c_str()), want.Find(name.c_str(), key.c_str()))
          << context << " [" << name << "] " << key;
    }
    EXPECT_EQ(got.Find(name.c_str(), "no such key"), std::nullopt) << context;
  }
  EXPECT_FALSE(got.HasSection("no such section")) << context;
}

// A text and its journal, edited together as the handler's text buffer
// edits them.
class JournaledText {
 public:
  explicit JournaledText(std::string text) : text_(std::move(text)) { journal_.Reset(); }
  const std::string& text() const { return text_; }
  const EditJournal& journal() const { return journal_; }

  void Overwrite(std::uint32_t position, const std::string& bytes) {
    text_.replace(position, bytes.size(), bytes);
    journal_.NoteOverwrite(position, static_cast<std::uint32_t>(bytes.size()));
  }
  void Insert(std::uint32_t position, const std::string& bytes) {
    text_.insert(position, bytes);
    journal_.NoteInsertion(position, static_cast<std::uint32_t>(bytes.size()));
  }
  // Insertions at offsets of the text before, ascending, placed at once.
  void InsertTogether(const std::vector<std::pair<std::uint32_t, std::string>>& pieces) {
    std::vector<text::TextInsertion> insertions;
    std::string placed;
    std::uint32_t from = 0;
    for (const auto& [position, bytes] : pieces) {
      placed.append(text_, from, position - from);
      placed += bytes;
      from = position;
      insertions.push_back(text::TextInsertion{position, static_cast<std::uint32_t>(bytes.size())});
    }
    placed.append(text_, from, std::string::npos);
    text_ = placed;
    journal_.NoteInsertions(insertions);
  }
  void Erase() { journal_.MarkLost(); }

 private:
  std::string text_;
  EditJournal journal_;
};

std::uint32_t At(const std::string& text, const std::string& marker) {
  const std::size_t found = text.find(marker);
  EXPECT_NE(found, std::string::npos) << marker;
  return static_cast<std::uint32_t>(found);
}

struct UpdateCase {
  const char* name;
  std::string text;
  void (*edit)(JournaledText& text);
  bool updates;  // whether the update follows the edits, rather than leaving them to a build
};

const std::string kBase =
    "; head\r\n[Window]\r\nwidth=640\r\nheight=480\r\n; note\r\nmru=\"C:\\a b\\c.txt\"\r\n\r\n"
    "[Columns]\r\nlist=1,2,3\r\nwidth=10 ; c\r\n[window]\r\nwidth=1\r\n[Last]\r\nx=1";

// A section of 100 keys with values of 100 characters `fill`.
std::string ManyValues(char fill) {
  std::string text = "[S]\r\n";
  for (int key = 0; key < 100; ++key) text += "k" + std::to_string(key) + "=" + std::string(100, fill) + "\r\n";
  return text;
}

// A section of `keys` short key lines of every kind a body holds: key
// lines, lines without a key, comments and blank lines, with line ends
// `end`; long enough that untouched stretches are counted blocks at a time,
// and, past 16,384 keys, that the list's locations span several chunks.
std::string MixedBody(int keys, const std::string& end) {
  std::string text = "[S]" + end;
  for (int key = 0; key < keys; ++key) {
    text += "k" + std::to_string(key) + "=" + std::string(key % 23, 'v') + end;
    if (key % 7 == 0) text += "=no key" + end;
    if (key % 11 == 0) text += "; note" + end + end;
  }
  return text;
}

// Bytes after `marker` in the text.
std::uint32_t After(const std::string& text, const std::string& marker) {
  return At(text, marker) + static_cast<std::uint32_t>(marker.size());
}

const UpdateCase kCases[] = {
    {"SameLengthValue", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "640"), "800"); }, true},
    {"ShorterValueBlanked", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "640"), "8  "); }, true},
    {"LongerValueByTail", kBase,
     [](JournaledText& t) {
       t.Overwrite(At(t.text(), "640"), "102");
       t.InsertTogether({{At(t.text(), "102") + 3, "400"}});
     },
     true},
    {"CommentedValue", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "10 ; c"), "77 ; d"); }, true},
    {"QuotedValue", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "\"C:"), "\"D:"); }, true},
    {"ValueOfALaterHeaderOfTheName", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "width=1\r") + 6, "9"); },
     true},
    {"LastLineWithoutLineEnd", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "x=1") + 2, "5"); }, true},
    {"KeyLinesAtBodyStarts", kBase,
     [](JournaledText& t) {
       t.InsertTogether({{At(t.text(), "width=640"), "added=1\r\nsecond=2\r\n"}, {At(t.text(), "list="), "n=3\r\n"}});
     },
     true},
    {"KeyLineAtABodyEnd", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "[Columns]"), "tail=4\r\n"); }, true},
    // Values of up to 253 characters keep their length in the record's
    // header, longer ones in two bytes between key and value: values grown
    // and shrunk across that length, and one whose raw value is long but
    // whose comment leaves it short enough for a bucket.
    {"ValuesAcrossTheLongLength",
     "[L]\r\na=" + std::string(250, 'a') + "\r\nb=" + std::string(260, 'b') + "\r\nc=x ;" + std::string(300, 'c') +
         "\r\nd=" + std::string(253, 'd') + "\r\ne=" + std::string(254, 'e') + "\r\n",
     [](JournaledText& t) {
       t.InsertTogether({{After(t.text(), std::string(250, 'a')), "AAAAAAAAAA"},
                         {After(t.text(), std::string(253, 'd')), "D"}});
       t.Overwrite(At(t.text(), "bbbb"), "short" + std::string(250, ' '));
       t.Overwrite(At(t.text(), "x ;"), "x y");
       t.Overwrite(At(t.text(), "eeee"), "E");
     },
     true},
    {"CommentLineAdded", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "width=640"), "=no key\r\n"); }, true},
    {"SectionsAppended", kBase,
     [](JournaledText& t) {
       t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[New]\r\nFirst=0\r\n");
       t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[Other]\r\nA=1\r\na=2\r\n");
     },
     true},
    {"MoreSectionsAppendedThanABuildLeavesRoomFor", MixedBody(12000, "\r\n"),
     [](JournaledText& t) {
       std::string sections;
       for (int section = 0; section < 1100; ++section) {
         sections += "\r\n[Added" + std::to_string(section) + "]\r\nk=" + std::to_string(section);
       }
       t.Insert(static_cast<std::uint32_t>(t.text().size()), sections);
     },
     true},
    {"SectionOfAnOldNameAppended", kBase,
     [](JournaledText& t) { t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[COLUMNS]\r\nz=0\r\n"); }, true},
    {"SectionNamedTwiceAppended", kBase,
     [](JournaledText& t) {
       t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[N]\r\nz=0\r\n[n]\r\ny=1\r\n");
     },
     true},
    {"EmptyNamedSectionsAppended", kBase,
     [](JournaledText& t) { t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[]\r\nz=0\r\n[]\r\ny=1\r\n"); },
     true},
    // The first header holds NULs, so both empty names are stored at one
    // place: the update took the later header for the first one.
    {"KeyAddedBehindALaterHeaderOfTheEmptyName",
     std::string("[x] )3\0\0\1=1\r3}\nhe k\0\0\1e\1\0`0\0\0Sk\0] \r\n[]\r\n] =\r\nHE K=-1\r\n\r\n[] ]\r\n] =\r\n",
                 67),
     [](JournaledText& t) { t.Insert(After(t.text(), "[] ]\r\n"), "3}=2,0\r\n"); }, false},
    {"EverythingTogether", kBase,
     [](JournaledText& t) {
       t.Overwrite(At(t.text(), "480"), "4  ");
       t.Overwrite(At(t.text(), "1,2,3"), "3,2,1");
       t.InsertTogether({{At(t.text(), "width=640"), "k=v\r\n"}, {At(t.text(), "4  ") + 3, "0000"}});
       t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[New]\r\nFirst=0\r\n");
       t.Overwrite(At(t.text(), "First=0") + 6, "1");
     },
     true},
    {"KeyLineAfterAnIndent", "[S]\r\n\tk = v\r\n\tj = w\r\n",
     [](JournaledText& t) { t.InsertTogether({{At(t.text(), "k = v"), "a=1\r\n"}}); }, true},
    {"SpacedValue", "[S]\r\n\tk = v\r\n\tj = w\r\n", [](JournaledText& t) { t.Overwrite(At(t.text(), "w"), "x"); },
     true},
    {"SectionAppendedBehindAnEmptyBody", "[A]\r\nk=1\r\n[Empty]\r\n",
     [](JournaledText& t) { t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[New]\r\nFirst=0\r\n"); },
     true},
    {"IndentedKeyLineAtABodyStart", "[S]\r\n\tk = v\r\n\tj = w\r\n",
     [](JournaledText& t) { t.InsertTogether({{At(t.text(), "k = v"), "\ta=1\r\n"}}); }, true},
    {"AddedKeyTheListHoldsLater", kBase,
     [](JournaledText& t) { t.Insert(At(t.text(), "width=640"), "HEIGHT=1\r\n\r\nmru=x\r\n"); }, true},
    {"AddedKeyTheListHoldsEarlier", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "; note"), "width=2\r\n"); },
     true},
    {"AddedKeysOfOneNameTheListHolds", kBase,
     [](JournaledText& t) {
       t.InsertTogether({{At(t.text(), "width=640"), "height=1\r\n"}, {At(t.text(), "; note"), "HEIGHT=2\r\n"}});
     },
     true},
    {"AddedKeysOfOneNameBothInFrontOfTheOldOne", kBase,
     [](JournaledText& t) { t.InsertTogether({{At(t.text(), "width=640"), "width=1\r\nWIDTH=2\r\n"}}); }, true},
    {"ManyBytesChanged", ManyValues('v'),
     [](JournaledText& t) {
       for (std::size_t at = t.text().find('v'); at != std::string::npos; at = t.text().find('v', at)) {
         t.Overwrite(static_cast<std::uint32_t>(at), std::string(100, 'w'));
       }
     },
     false},
    {"LongUntouchedStretchesCrLf", MixedBody(3000, "\r\n"),
     [](JournaledText& t) {
       t.Overwrite(After(t.text(), "\r\nk1500="), "w");
       t.InsertTogether({{At(t.text(), "k2999="), "new=1\r\n"}});
     },
     true},
    {"LongUntouchedStretchesLf", MixedBody(3000, "\n"),
     [](JournaledText& t) { t.Overwrite(After(t.text(), "\nk2998="), "w"); }, true},
    {"LongUntouchedStretchesCr", MixedBody(3000, "\r"),
     [](JournaledText& t) { t.Overwrite(After(t.text(), "\rk2998="), "w"); }, true},
    {"BracketLineInALongBody", MixedBody(500, "\r\n") + "[stop\r\n" + MixedBody(500, "\r\n").substr(5),
     [](JournaledText& t) { t.Overwrite(After(t.text(), "\r\nk1="), "w"); }, true},
    {"BracketLineBeforeATouchedLineInALongBody", MixedBody(3000, "\r\n") + "[stop\r\nbehind=1\r\n",
     [](JournaledText& t) { t.Overwrite(After(t.text(), "behind="), "2"); }, true},
    {"NulInALongBody", MixedBody(500, "\r\n") + std::string(1, '\0') + "k=after\r\n",
     [](JournaledText& t) { t.Overwrite(After(t.text(), "\r\nk1="), "w"); }, true},
    {"KeysAddedAcrossLocationChunks", "[A]\r\na=1\r\n" + MixedBody(20000, "\r\n") + "[B]\r\nb=1\r\n[C]\r\nc=1\r\n",
     [](JournaledText& t) {
       t.InsertTogether({{At(t.text(), "a=1"), "a0=0\r\n"},
                         {At(t.text(), "k0="), "s0=0\r\n"},
                         {At(t.text(), "k16383="), "s1=1\r\n"},
                         {At(t.text(), "k16384="), "s2=2\r\n"},
                         {At(t.text(), "k19999="), "s3=3\r\n"},
                         {At(t.text(), "[B]"), "s4=4\r\n"},
                         {At(t.text(), "c=1"), "c0=0\r\n"}});
     },
     true},
    // Edits the update leaves to a build.
    {"Erase", kBase, [](JournaledText& t) { t.Erase(); }, false},
    {"HeaderRenamed", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "[Columns]") + 1, "K"); }, false},
    {"SectionInsertedBeforeOthers", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "[Last]"), "[Mid]\r\n"); },
     false},
    {"SectionInsertedAtTheLastBodyStart", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "x=1"), "[b=x]y\r\n"); },
     false},
    {"BlankLineBeforeTheBodyStart", "[S]\r\n\tk = v\r\n",
     [](JournaledText& t) { t.InsertTogether({{At(t.text(), "k = v"), " \r\n"}}); }, false},
    {"KeyChanged", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "height"), "weight"); }, false},
    {"EqualsWrittenOver", kBase, [](JournaledText& t) { t.Overwrite(At(t.text(), "=480"), "x480"); }, false},
    {"BracketLineEndsABody", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "height="), "[stop\r\n"); }, false},
    {"LineSplit", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "640") + 1, "\r\nnew=1"); }, false},
    {"LongLine", kBase, [](JournaledText& t) { t.Insert(At(t.text(), "640"), std::string(5000, '9')); }, false},
    {"CutNameAppended", kBase,
     [](JournaledText& t) {
       t.Insert(static_cast<std::uint32_t>(t.text().size()), "\r\n[" + std::string(300, 'n') + "]\r\nk=1\r\n");
     },
     false},
    {"RunOfBrackets", "[[a]\r\nk=1\r\n", [](JournaledText& t) { t.Overwrite(At(t.text(), "1"), "2"); }, false},
    {"NoHeaders", "k=1\r\n", [](JournaledText& t) { t.Overwrite(At(t.text(), "1"), "2"); }, false},
};

TEST(SectionIndexUpdate, EqualsABuildOrLeavesTheEditsToOne) {
  for (const UpdateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    JournaledText text(c.text);
    auto index = BuildOf(text.text());
    c.edit(text);
    text::HeaderTable headers;
    headers.Rebuild(ViewOf(text.text()));
    const bool updated = index->Update(ViewOf(text.text()), headers, text.journal());
    EXPECT_EQ(updated, c.updates);
    if (updated) ExpectSameAnswers(*index, *BuildOf(text.text()), c.name);
  }
}

// Untouched stretches are counted sixty-four bytes at a time: a line of
// each kind that decides the count (a key line, a line without a key, a
// '[' line, a NUL, other line ends, blank lines, the longest line and one
// of a piece) starts at every place of a group and of the one behind it,
// near the stretch's start or its end, with a touched value behind it and
// the text ending soon after it or not.
TEST(SectionIndexUpdate, CountsUntouchedLinesWhereverTheyStandInAGroup) {
  struct Kind {
    const char* name;
    std::string lines;
    bool updates;
  };
  const Kind kinds[] = {
      {"KeyLine", "m=1\r\n", true},
      {"LineWithoutKey", "=no key\r\n", true},
      {"BracketLine", "[stop\r\n", true},
      {"Nul", std::string("n=\0\r\n", 5), true},
      {"CrAndLf", "c=1\rd=2\ne=3\r", true},
      {"BlankLines", "\r\n\n\r\r\n", true},
      {"LongestLine", "l=" + std::string(text::kKeyLineLimit - 3, 'x') + "\r\n", true},
      {"LineOfAPiece", "l=" + std::string(text::kKeyLineLimit - 2, 'x') + "\r\n", false},
  };
  std::string filler;  // short key lines, more than a stretch counted at once
  for (int key = 0; filler.size() < 300; ++key) {
    filler += "f" + std::to_string(key) + "=" + std::string(key % 9, 'v') + "\r\n";
  }
  for (const Kind& kind : kinds) {
    for (std::uint32_t place = 0; place < 130; ++place) {
      for (const bool nearTheEnd : {false, true}) {
        for (const std::string& behind : {std::string(), "[T]\r\n" + filler}) {
          // The body's first line puts the kind's lines `place` bytes into it.
          const std::string first = place == 0 ? std::string() : place < 4 ? std::string(place, '\n')
                                                                         : "a=" + std::string(place - 4, 'v') + "\r\n";
          const std::string body = nearTheEnd ? first + filler + kind.lines : first + kind.lines + filler;
          JournaledText text("[S]\r\n" + body + "touched=1\r\n" + filler.substr(0, place % 70) + behind);
          SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(place) + (nearTheEnd ? " near the end" : "") +
                       (behind.empty() ? "" : " with [T]"));
          auto index = BuildOf(text.text());
          text.Overwrite(After(text.text(), "touched="), "2");
          text::HeaderTable headers;
          headers.Rebuild(ViewOf(text.text()));
          const bool updated = index->Update(ViewOf(text.text()), headers, text.journal());
          ASSERT_EQ(updated, kind.updates);
          if (updated) ExpectSameAnswers(*index, *BuildOf(text.text()), kind.name);
        }
      }
    }
  }
}

// The editing workload's kinds of edits through the handler: values of
// equal, shorter and longer length, keys added to sections, sections
// added, with Save and Reload between rounds. The index stays the same
// object (updated, not built anew) and answers as a build of the text.
TEST(SectionIndexUpdate, SaveAndReloadAfterSetsUpdateTheIndexAsABuildWouldGive) {
  std::string text;
  for (int section = 0; section < 40; ++section) {
    text += "[Section" + std::to_string(section) + "]\r\n";
    for (int key = 0; key < 1 + section % 7; ++key) {
      text += "key" + std::to_string(key) + "=value " + std::to_string(section * key) + (key % 3 == 0 ? " ; note" : "") + "\r\n";
    }
    if (section % 5 == 0) text += "; comment\r\n\r\n";
  }
  const testing_support::TempDir folder;
  const std::string path = folder.File("update.ini");
  testing_support::WriteFile(path, text);
  testing_support::TestHandler profile;
  ASSERT_EQ(profile->Open(profile.host(), path.c_str()), 0);
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    for (int edit = 0; edit < 30; ++edit) {
      const std::string section = "Section" + std::to_string(random() % 40);
      const std::string key = "key" + std::to_string(random() % 8);
      const std::string value(random() % 12, static_cast<char>('a' + random() % 26));
      ASSERT_EQ(profile->SetString(profile.host(), section.c_str(), key.c_str(), value.c_str()), 1);
    }
    const std::string added = "Added" + std::to_string(round);
    ASSERT_EQ(profile->SetString(profile.host(), added.c_str(), "First", "1"), 1);
    const section_index::SectionIndex* before = profile.handler().Index();
    if (round % 2 == 0) {
      ASSERT_EQ(profile->Save(profile.host()), 1);
    } else {
      profile->Reload(profile.host());
    }
    EXPECT_EQ(profile.handler().Index(), before);
    ExpectSameAnswers(*profile.handler().Index(), *BuildOf(profile.Text()), "round " + std::to_string(round));
  }
}

TEST(SectionIndexUpdate, ChangedRecordsRefiledInACrowdedTableAreFoundAsABuildFindsThem) {
  // Records of more than half a bucket take one each, so a value that
  // grows out of its place is filed again behind full buckets, and the
  // update's table must answer every key, and no missing one, as a
  // build's does.
  std::string text;
  for (int section = 0; section < 20; ++section) {
    text += "[Crowded" + std::to_string(section) + "]\r\n";
    for (int key = 0; key < 100; ++key) text += "key" + std::to_string(key) + "=" + std::string(60, 'v') + "\r\n";
  }
  const testing_support::TempDir folder;
  const std::string path = folder.File("crowded.ini");
  testing_support::WriteFile(path, text);
  testing_support::TestHandler profile;
  ASSERT_EQ(profile->Open(profile.host(), path.c_str()), 0);
  std::mt19937 random(11);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    for (int edit = 0; edit < 150; ++edit) {
      const std::string section = "Crowded" + std::to_string(random() % 20);
      const std::string key = "key" + std::to_string(random() % 110);
      const std::string value(40 + random() % 60, static_cast<char>('a' + random() % 26));
      ASSERT_EQ(profile->SetString(profile.host(), section.c_str(), key.c_str(), value.c_str()), 1);
    }
    const section_index::SectionIndex* before = profile.handler().Index();
    ASSERT_EQ(profile->Save(profile.host()), 1);
    EXPECT_EQ(profile.handler().Index(), before);
    ExpectSameAnswers(*profile.handler().Index(), *BuildOf(profile.Text()), "round " + std::to_string(round));
  }
}

}  // namespace
