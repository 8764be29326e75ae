// Faults while saving: a process killed at random moments in the middle of
// its saves, and a file that another process holds open. Whatever happens,
// the file on disk holds one complete text, never a mixture or a piece.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

// Enciphered files use the key table shipped with the sources.
[[maybe_unused]] const bool kUsesShippedKeyTable =
    setenv("PROFILE_HANDLER_KEYS", PROFILE_HANDLER_SOURCE_DIR "/crypto/default.keys", 1) == 0;

using testing_support::HoldAsEdited;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHandler;
using testing_support::WriteFile;

// A text without any section header: large, yet cheap to index, so that
// the time of a save goes into writing it.
std::string Filler(char letter, std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += std::string(1, letter) + "=" + std::string(120, letter) + "\r\n";
  return text;
}


// The bytes a save of `text` leaves in a file called `name`: the text, or
// its enciphered form when the file was enciphered at load.
std::string StoredBytes(const std::string& name, const std::string& text) {
  TempDir scratch;
  const std::string path = scratch.File(name);
  WriteFile(path, "");
  TestHandler h;
  EXPECT_EQ(h->Open(h.host(), path.c_str()), 0);
  HoldAsEdited(h, text);
  EXPECT_TRUE(h->Save(h.host()));
  return ReadFile(path);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// Opens `path` and saves the two texts in turn, for ever.
[[noreturn]] void SaveInALoop(const std::string& path, const std::string& first, const std::string& second) {
  TestHandler h;
  if (h->Open(h.host(), path.c_str()) != 0) _exit(2);
  for (bool toggle = false;; toggle = !toggle) {
    HoldAsEdited(h, toggle ? first : second);
    h->Save(h.host());
  }
}

class KilledWhileSaving : public testing::TestWithParam<const char*> {};

// A plain name and one whose file is stored enciphered.
INSTANTIATE_TEST_SUITE_P(Names, KilledWhileSaving, testing::Values("killed.ini", "killed.abc"));

// A positive whole number from the environment, or `fallback`.
long FromEnvironment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  const long number = value != nullptr ? std::strtol(value, nullptr, 10) : 0;
  return number > 0 ? number : fallback;
}

// Whether `entry` is named as a save of `name` names its temporary file.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  return entry.size() == name.size() + 10 && entry.compare(0, name.size() + 2, name + ".~") == 0 &&
         entry.find_first_not_of("0123456789abcdef", name.size() + 2) == std::string::npos;
}

// The suite kills 150 rounds of saves of a text of 620 KB. A soak takes
// more rounds of a larger text (README, "Loading and saving"):
// PROFILE_HANDLER_SOAK_ROUNDS rounds, the longer text about
// PROFILE_HANDLER_SOAK_MB megabytes.
TEST_P(KilledWhileSaving, TheFileIsAlwaysOneWholeTextAndAtMostOneTemporaryFileIsLeft) {
  const std::string name = GetParam();
  const long rounds = FromEnvironment("PROFILE_HANDLER_SOAK_ROUNDS", 150);
  const std::size_t lines = static_cast<std::size_t>(FromEnvironment("PROFILE_HANDLER_SOAK_MB", 0)) * 1000000 / 124;
  // Two texts of different lengths, so that a cut-off or mixed write shows.
  const std::string first = Filler('a', lines > 0 ? lines * 2 / 5 : 2000), second = Filler('b', lines > 0 ? lines : 5000);
  const std::string firstStored = StoredBytes(name, first);
  const auto started = std::chrono::steady_clock::now();
  const std::string secondStored = StoredBytes(name, second);
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_NE(firstStored, secondStored);

  TempDir dir;
  const std::string path = dir.File(name);
  WriteFile(path, firstStored);
  std::mt19937 random(20240601u);
  // Kills spread over a few saves' time, however fast the disk is.
  std::uniform_int_distribution<long> delayMicroseconds(0, std::max<long>(40000, 6 * saveTime.count()));
  int sawFirst = 0, sawSecond = 0, leftBehind = 0;
  for (long round = 0; round < rounds; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveInALoop(path, first, second);
    usleep(static_cast<useconds_t>(delayMicroseconds(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with status " << WEXITSTATUS(status);

    const std::string stored = ReadFile(path);
    ASSERT_TRUE(stored == firstStored || stored == secondStored)
        << "round " << round << ": the file holds " << stored.size() << " bytes, neither text";
    (stored == firstStored ? sawFirst : sawSecond) += 1;
    // A kill may leave the new file of an unfinished save beside the old
    // one; it never takes the old one's place, and the next save removes
    // it, so that there is never more than one.
    std::vector<std::string> temporaries;
    for (const std::string& entry : FolderEntries(dir.path())) {
      if (entry != name) temporaries.push_back(entry);
    }
    ASSERT_LE(temporaries.size(), 1u) << "round " << round << ": temporary files of several saves left";
    if (!temporaries.empty()) {
      ASSERT_TRUE(IsTemporaryOf(temporaries[0], name)) << temporaries[0];
      ++leftBehind;
    }
  }
  // Both texts were seen, so the kills did fall among the saves.
  EXPECT_GT(sawFirst, 0);
  EXPECT_GT(sawSecond, 0);

  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  const std::string text = h.Text();
  EXPECT_TRUE(text == first || text == second) << "the last file does not load to one of the texts";
  HoldAsEdited(h, first);
  EXPECT_TRUE(h->Save(h.host()));
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{name}) << "a clean save leaves no temporary file";
  std::printf("%s: %ld rounds of saves of %zu bytes killed: %d found the first text, %d the second, 0 corrupt; "
              "%d left one temporary file, none more, none after the final save\n",
              name.c_str(), rounds, secondStored.size(), sawFirst, sawSecond, leftBehind);
}

// Another process holds the file open without sharing: Save returns 0,
// stays dirty and leaves the file alone; once the holder lets go, it saves.
TEST(HeldByAnotherProcess, SaveFailsWithoutChangeAndSucceedsLater) {
  TempDir dir;
  const std::string path = dir.File("held.ini");
  WriteFile(path, "[A]\r\nk=1\r\n");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  HoldAsEdited(h, "[A]\r\nk=2\r\n");

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::HANDLE holder = platform::CreateFileA(path.c_str(), platform::GENERIC_READ, 0, nullptr,
                                                    platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    const char held = holder != platform::INVALID_HANDLE_VALUE ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1) _exit(3);
    char go;
    if (read(release[0], &go, 1) != 1) _exit(4);
    _exit(0);
  }
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');

  EXPECT_FALSE(h->Save(h.host()));
  EXPECT_TRUE(h.Dirty());
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=1\r\n");
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"held.ini"});

  ASSERT_EQ(write(release[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(h->Save(h.host()));
  EXPECT_FALSE(h.Dirty());
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=2\r\n");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// A file system too small for the new file beside the old one: the write
// runs out of space part-way. Made in a child process with a mount
// namespace of its own, so the mount never shows outside the test.
TEST(FullFileSystem, ASaveThatRunsOutOfSpaceLeavesTheOldFile) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);
    }
    const std::string path = dir.File("full.ini");
    const std::string old = Filler('o', 190);  // about 24 KiB of the 64
    try {
      WriteFile(path, old);
    } catch (...) {
      _exit(77);
    }
    TestHandler h;
    if (h->Open(h.host(), path.c_str()) != 0) _exit(10);
    HoldAsEdited(h, Filler('n', 380));  // about 48 KiB: does not fit beside the old file
    if (h->Save(h.host())) _exit(11);
    if (!h.Dirty()) _exit(12);
    if (ReadFile(path) != old) _exit(13);
    if (FolderEntries(dir.path()) != std::vector<std::string>{"full.ini"}) _exit(14);
    HoldAsEdited(h, Filler('s', 60));  // a smaller text fits
    if (!h->Save(h.host()) || ReadFile(path) != Filler('s', 60)) _exit(15);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: open failed, 11: save reported success, 12: dirty cleared, "
                                       "13: the old file changed, 14: the new file was left, 15: a fitting save failed";
}

}  // namespace
