// EditJournal: the spans it keeps after each kind of change, and when it
// is lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "index/edit_journal.h"
#include "text/pending_lines.h"

namespace {

using section_index::EditJournal;

// Puts the three numbers of each span side by side, so that a whole journal compares with one flat
// list: a span from 10 to 13 that removed 3 bytes gives 10, 13, 3.
std::vector<std::uint32_t> Flat(const EditJournal& journal) {
  std::vector<std::uint32_t> flat;
  for (const EditJournal::Span& span : journal.Spans()) flat.insert(flat.end(), {span.begin, span.end, span.removed});
  return flat;
}

// The notes are a plain function pointer, so a case's lambda can capture nothing and works on the
// journal it is handed.
struct JournalCase {
  const char* name;
  void (*notes)(EditJournal& journal);
  std::vector<std::uint32_t> spans;  // begin, end, removed of each
};

const JournalCase kCases[] = {
    {"Overwrite", [](EditJournal& j) { j.NoteOverwrite(10, 3); }, {10, 13, 3}},
    {"OverwritesApartStayApart", [](EditJournal& j) { j.NoteOverwrite(10, 3); j.NoteOverwrite(20, 2); },
     {10, 13, 3, 20, 22, 2}},
    {"OverwritesTouchingMerge", [](EditJournal& j) { j.NoteOverwrite(10, 3); j.NoteOverwrite(13, 2); }, {10, 15, 5}},
    {"OverwriteOfNewBytesRemovesNoMore", [](EditJournal& j) { j.NoteInsertion(10, 4); j.NoteOverwrite(11, 5); },
     {10, 16, 2}},
    {"OverwriteAcrossSpansMergesThem",
     [](EditJournal& j) {
       j.NoteOverwrite(10, 2);
       j.NoteOverwrite(20, 2);
       // Covers 11 to 21 and so bridges both spans. The old bytes removed are 2 + 2 from before
       // and the 8 between them, 12 to 19, which makes 12.
       j.NoteOverwrite(11, 10);
     },
     {10, 22, 12}},
    {"InsertionShiftsLaterSpans", [](EditJournal& j) { j.NoteOverwrite(20, 2); j.NoteInsertion(5, 3); },
     {5, 8, 0, 23, 25, 2}},
    {"InsertionAtASpansStartOrEndJoinsIt",
     [](EditJournal& j) {
       j.NoteOverwrite(10, 2);
       j.NoteInsertion(12, 3);
       // Lands at the start of the span 10 to 15 and widens it to 16. Removed stays 2, as inserted
       // bytes replace nothing.
       j.NoteInsertion(10, 1);
     },
     {10, 16, 2}},
    {"InsertionsTogether",
     [](EditJournal& j) {
       j.NoteOverwrite(10, 2);
       j.NoteOverwrite(30, 2);
       // Before the first span, at its end (a tail), two at one offset, and
       // behind the last.
       j.NoteInsertions({{0, 4}, {12, 3}, {20, 1}, {20, 2}, {40, 5}});
     },
     {0, 4, 0, 14, 19, 2, 27, 30, 0, 40, 42, 2, 50, 55, 0}},
    {"InsertionTogetherAtASpansStartComesBeforeIt",
     [](EditJournal& j) {
       j.NoteOverwrite(10, 2);
       j.NoteInsertions({{10, 3}});
     },
     {10, 15, 2}},
};

TEST(EditJournal, KeepsTheChangedStretchesOfTheText) {
  for (const JournalCase& c : kCases) {
    EditJournal journal;
    journal.Reset();
    c.notes(journal);
    EXPECT_FALSE(journal.Lost()) << c.name;
    EXPECT_EQ(Flat(journal), c.spans) << c.name;
  }
}

TEST(EditJournal, IsLostWhenMarkedOrWithTooManySpansAndFoundAgainByAReset) {
  EditJournal journal;
  journal.Reset();
  // One note more than the limit. Steps of 2 leave an untouched byte between neighbours, so no two
  // spans merge and the count really exceeds it.
  for (std::uint32_t i = 0; i <= EditJournal::kMaxSpans; ++i) journal.NoteOverwrite(i * 2, 1);
  EXPECT_TRUE(journal.Lost());
  EXPECT_TRUE(journal.Spans().empty());
  // A lost journal must not start collecting again: a span noted now would look like the full list
  // of changes.
  journal.NoteOverwrite(0, 1);
  EXPECT_TRUE(journal.Spans().empty());
  journal.Reset();
  EXPECT_FALSE(journal.Lost());
  journal.NoteOverwrite(0, 1);
  journal.MarkLost();
  EXPECT_TRUE(journal.Lost());
}

}  // namespace

// Overwrites are merged in batches. A model of the text byte by byte gives
// the spans: runs of new bytes, each removing the old bytes written over in
// it.
TEST(EditJournal, SpansFollowTheTextByteByByteThroughManyNotes) {
  enum Byte : std::uint8_t { kOld, kInserted, kOverwritten };
  std::uint32_t seed = 12345;
  // Returns 0 to bound - 1, so bound must not be 0. The low 8 bits are dropped because they repeat
  // quickly in such a generator. The fixed seed makes a failing round repeatable.
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<Byte> text(2000, kOld);
    EditJournal journal;
    journal.Reset();
    for (int note = 0; note < 300; ++note) {
      // The text starts at 2000 bytes and only grows. Staying 50 short of its end leaves room for
      // the longest note, 40 bytes.
      const auto position = next(static_cast<std::uint32_t>(text.size()) - 50);
      const std::uint32_t length = 1 + next(round % 2 == 0 ? 4 : 40);
      if (next(10) == 0) {
        text.insert(text.begin() + position, length, kInserted);
        journal.NoteInsertion(position, length);
      } else {
        for (std::uint32_t at = position; at < position + length; ++at) {
          // An inserted byte written over stays kInserted, since no old byte is lost by it.
          if (text[at] == kOld) text[at] = kOverwritten;
        }
        journal.NoteOverwrite(position, length);
      }
      // Reading now and then settles the overwrites kept so far.
      if (note % 37 == 0) journal.Spans();
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t at = 0; at < text.size(); ++at) {
      if (text[at] == kOld) continue;
      const std::uint32_t begin = at;
      std::uint32_t removed = 0;
      // Moves the outer loop's index to the first old byte behind the run. The outer step then
      // skips just that byte, which needs no look.
      for (; at < text.size() && text[at] != kOld; ++at) removed += text[at] == kOverwritten;
      expected.insert(expected.end(), {begin, at, removed});
    }
    ASSERT_FALSE(journal.Lost());
    EXPECT_EQ(Flat(journal), expected) << "round " << round;
  }
}
