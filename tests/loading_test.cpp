// Loading from files and memory, and saving back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "crypto/passphrase_cipher.h"
#include "platform/win32.h"
#include "support/child_process.h"
#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using testing_support::AppendAsEdited;
using testing_support::FileExists;
using testing_support::HoldAsEdited;
using testing_support::ReadFile;
using testing_support::RunInChildProcess;
using testing_support::TempDir;
using testing_support::TestHandler;
using testing_support::WriteFile;

std::string Text(const TestHandler& h) { return h.HoldsText() ? h.Text() : "<none>"; }

// Names come in the order readdir gives them, which is unspecified, so tests that compare several
// entries sort them first. A folder that cannot be opened yields an empty list.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      // readdir reports the folder itself and its parent too. Left in, they would make the counts
      // the tests check two too high.
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.push_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  return names;
}

// The mask drops the file type and keeps the permission, set-ID and sticky bits, so a regular file
// with st_mode 0100644 gives 0644.
mode_t Mode(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The list is taken by value, so sorting leaves the caller's list in its own order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A file's size and first bytes: enough to tell whether a save replaced
// it, without reading a file of gigabytes.
std::string SizeAndHead(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  std::ifstream in(path, std::ios::binary);
  char head[64] = {};
  in.read(head, sizeof head);
  // gcount is the number of bytes really read, so a file shorter than 64 bytes adds no padding:
  // one of 13 bytes gives "13:" and those 13 bytes. Building the string with a count also keeps
  // NUL bytes.
  return std::to_string(info.st_size) + ":" + std::string(head, static_cast<std::size_t>(in.gcount()));
}

// Open reports success as 0 and failure as 1, the reverse of SetString, which returns 1 when it
// succeeds. An empty file counts as text that is held with length 0, not as no text.
TEST(Open, CreatesAMissingFileAndLoadsItEmpty) {
  TempDir dir;
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), dir.File("new.ini").c_str()), 0);
  EXPECT_TRUE(FileExists(dir.File("new.ini")));
  ASSERT_TRUE(h.HoldsText());
  EXPECT_EQ(h.View().length, 0u);
  // The terminator lies just past the counted length, so even an empty text can be read as a C
  // string.
  EXPECT_EQ(h.View().data[0], '\0');
}

TEST(Open, FailsWithoutTextForUnusablePaths) {
  TempDir dir;
  const std::string tooLong = dir.path() + "/" + std::string(300, 'a');
  // In turn: no path, a file in a folder that does not exist, a folder instead of a file, and a
  // name of 300 characters, longer than the 255 bytes common file systems allow.
  const std::string cases[] = {"", dir.File("missing-folder/x.ini"), dir.path(), tooLong};
  for (const std::string& path : cases) {
    TestHandler h;
    // The handler first gets a text and an edit. Without them the checks below could not show that
    // a failing Open drops the text but keeps the dirty flag.
    ASSERT_EQ(h->OpenMemory(h.host(), "[A]", 3, nullptr), 1);
    ASSERT_EQ(h->SetString(h.host(), "A", "k", "1"), 1);
    EXPECT_EQ(h->Open(h.host(), path.c_str()), 1) << path;
    EXPECT_FALSE(h.HoldsText()) << path;
    EXPECT_EQ(h.View().length, 0u) << path;
    EXPECT_TRUE(h.Dirty()) << "Open leaves dirty alone";
    EXPECT_FALSE(h->Save(h.host())) << "nothing to save, nowhere to save it: " << path;
  }
  // Open creates a missing file but not the folder it would lie in.
  EXPECT_FALSE(FileExists(dir.File("missing-folder")));
  TestHandler fresh;
  EXPECT_EQ(fresh->Open(fresh.host(), nullptr), 1);
}

TEST(Open, RefusesAPathThatDoesNotFitAndNeverSavesToACutName) {
  TempDir dir;
  // The padding is the limit less the folder's length and the slash: with a folder path of 20
  // characters, the name gets PROFILE_MAX_PATH_LENGTH - 21 letters and the whole path meets the
  // limit exactly.
  const std::string longPath = dir.path() + "/" + std::string(PROFILE_MAX_PATH_LENGTH - dir.path().size() - 1, 'p');
  ASSERT_EQ(longPath.size(), std::size_t{PROFILE_MAX_PATH_LENGTH});
  TestHandler h;
  EXPECT_EQ(h->Open(h.host(), longPath.c_str()), 0) << "PROFILE_MAX_PATH_LENGTH characters fit";
  // Cut to the limit, this path would be longPath again, a file that exists and was just opened. A
  // handler that cut the path instead of refusing it would therefore save over that file, which
  // the last check of this test would show.
  EXPECT_EQ(h->Open(h.host(), (longPath + "q").c_str()), 1);
  AppendAsEdited(h, "[A]\r\n");
  EXPECT_FALSE(h->Save(h.host()));
  // The single entry is longPath itself, created by the first Open. A second one would be a file
  // under some other name or a temporary file left over.
  EXPECT_EQ(FolderEntries(dir.path()).size(), 1u);
  EXPECT_EQ(ReadFile(longPath), "");
}

TEST(Open, LowerCasesFileNameButReadsThePathAsGiven) {
  TempDir dir;
  const std::string path = dir.File("Setup.INI");
  WriteFile(path, "[Main]\r\nWidth=5\r\n");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  std::string lower = path;
  // tolower is undefined for negative values other than EOF, so a char above 127 has to pass
  // through unsigned char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The handler keeps two forms of the path: FileName is lower-cased throughout, folders included,
  // while IoPath keeps the caller's spelling. Reading and saving must go through IoPath, because
  // on a case-sensitive file system the lower-cased form names a different file.
  EXPECT_STREQ(h.handler().FileName(), lower.c_str());
  EXPECT_STREQ(h.handler().IoPath(), path.c_str());
  EXPECT_EQ(Text(h), "[Main]\r\nWidth=5\r\n");
  AppendAsEdited(h, "x=1\r\n");
  ASSERT_TRUE(h->Save(h.host()));
  EXPECT_EQ(ReadFile(path), "[Main]\r\nWidth=5\r\nx=1\r\n");
  EXPECT_FALSE(FileExists(lower)) << "the lower-cased name is another file here";
}

TEST(Open, LoadsAReadOnlyFileAndMakesItWritable) {
  TempDir dir;
  const std::string path = dir.File("ro.ini");
  WriteFile(path, "[A]\r\n");
  chmod(path.c_str(), 0444);
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  EXPECT_EQ(Text(h), "[A]\r\n");
  // Loading adds write permission for the owner and leaves the other bits alone, so 0444 becomes
  // 0644 and not 0666.
  EXPECT_EQ(Mode(path), 0644u);
}

TEST(Open, KeepsNulBytesAndReplacesAnEarlierText) {
  TempDir dir;
  // The explicit count of 6 is needed, as a string built from the literal alone would end at the
  // first NUL and hold just "a".
  const std::string bytes("a\0b\0\0c", 6);
  WriteFile(dir.File("one.ini"), bytes);
  WriteFile(dir.File("two.ini"), "[B]");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), dir.File("one.ini").c_str()), 0);
  EXPECT_EQ(Text(h), bytes);
  // Index 6 is one past the six bytes of the file: the terminator is added after the text even
  // when the text has NUL bytes of its own.
  EXPECT_EQ(h.View().data[6], '\0');
  // The edit sets the dirty flag, so the check after the second Open can tell a flag left alone
  // from one that was never set.
  ASSERT_EQ(h->SetString(h.host(), "S", "k", "v"), 1);
  ASSERT_EQ(h->Open(h.host(), dir.File("two.ini").c_str()), 0);
  EXPECT_EQ(Text(h), "[B]");
  EXPECT_TRUE(h.Dirty()) << "a second Open leaves dirty alone";
  EXPECT_FALSE(h.Encrypted());
}

TEST(Open, FailsOnAFileHeldByAnotherHandle) {
  TempDir dir;
  const std::string path = dir.File("held.ini");
  WriteFile(path, "[A]\r\n");
  // A share mode of 0 asks for exclusive use, so another open of the file fails while this handle
  // lives, even from the same process.
  platform::HANDLE holder = platform::CreateFileA(path.c_str(), platform::GENERIC_READ, 0, nullptr,
                                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, platform::INVALID_HANDLE_VALUE);
  TestHandler h;
  EXPECT_EQ(h->Open(h.host(), path.c_str()), 1);
  EXPECT_FALSE(h.HoldsText());
  platform::CloseHandle(holder);
  // The same handler opens the file once the holder is closed, so a failed Open does not spoil it
  // for later calls.
  EXPECT_EQ(h->Open(h.host(), path.c_str()), 0);
}

// After an Open that fails, the handler has no file to save to until an
// Open succeeds: edits made meanwhile must never replace the file that
// could not be read, which would lose what it holds. Otherwise a failed
// Open leaves no text, the flags and the earlier index as they were, and
// fileName the new path, lower-cased.
TEST(Open, AfterAFailedOpenSaveWritesNothingUntilAnOpenSucceeds) {
  TempDir dir;
  // Both lambdas of the first cause capture this variable by reference: make stores the handle in
  // it and undo closes that handle. It must outlive the table, and undo has to follow make.
  platform::HANDLE holder = platform::INVALID_HANDLE_VALUE;
  struct Cause {
    std::string name;
    std::function<void(const std::string&)> make, undo;  // make Open of the file fail, and no longer fail
  };
  // The second cause stretches the file to 0xFFFFFFFF, that is 4294967295, bytes with truncate,
  // which on most file systems takes no real disk space. Its undo cuts the file back to 13 bytes,
  // the length of kept, so the original content is whole again.
  const Cause causes[] = {
      {"Held.INI",
       [&](const std::string& path) {
         holder = platform::CreateFileA(path.c_str(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING,
                                        platform::FILE_ATTRIBUTE_NORMAL, nullptr);
         ASSERT_NE(holder, platform::INVALID_HANDLE_VALUE);
       },
       [&](const std::string&) { platform::CloseHandle(holder); }},
      {"Huge.ini", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), off_t{0xFFFFFFFF}), 0); },
       [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 13), 0); }},
  };
  const std::string earlier = dir.File("earlier.ini"), kept = "[Kept]\r\nk=1\r\n";
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.name);
    WriteFile(earlier, "[Old]\r\nk=old\r\n");
    const std::string path = dir.File(cause.name);
    WriteFile(path, kept);
    TestHandler h;
    ASSERT_EQ(h->Open(h.host(), earlier.c_str()), 0);
    // This leaves an unsaved edit of the earlier file pending, so the test can also show that it
    // reaches neither file once the next Open has failed.
    AppendAsEdited(h, "x=1\r\n");
    const auto* earlierIndex = h.handler().Index();
    cause.make(path);
    // Taken after make, so that the stretched size is what the later check compares. Comparing
    // whole contents here would read some four gigabytes.
    const std::string before = SizeAndHead(path);
    const std::vector<std::string> entries = Sorted(FolderEntries(dir.path()));

    EXPECT_EQ(h->Open(h.host(), path.c_str()), 1);
    EXPECT_FALSE(h.HoldsText());
    EXPECT_TRUE(h.Dirty());
    EXPECT_FALSE(h.Encrypted());
    // The index is compared by address: a failed Open must neither rebuild nor drop it, and the
    // lookup below still finds a value of the earlier file.
    EXPECT_EQ(h.handler().Index(), earlierIndex);
    char value[8] = {};
    EXPECT_TRUE(h->GetString(h.host(), "Old", "k", value, sizeof value)) << "lookups answer from the earlier index";
    EXPECT_STREQ(value, "old");
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_STREQ(h.handler().FileName(), lower.c_str());
    // The edit succeeds although no text is held after the failed Open. Save then has something to
    // write, so its refusal comes from having no file to save to.
    ASSERT_TRUE(h->SetString(h.host(), "Neu", "k", "v"));
    EXPECT_FALSE(h->Save(h.host())) << "saved after a failed Open";
    EXPECT_EQ(SizeAndHead(path), before);
    // Nor once the file could be read again: it never was.
    cause.undo(path);
    ASSERT_TRUE(h->SetString(h.host(), "Neu", "k", "w"));
    EXPECT_FALSE(h->Save(h.host())) << "saved after a failed Open, once the cause was gone";
    EXPECT_TRUE(h.Dirty());
    EXPECT_EQ(ReadFile(path), kept);
    EXPECT_EQ(ReadFile(earlier), "[Old]\r\nk=old\r\n");
    // The sorted names match those taken before the failed Open, so the refused saves left no
    // temporary file and created none under the lower-cased name.
    EXPECT_EQ(Sorted(FolderEntries(dir.path())), entries);

    ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
    EXPECT_EQ(Text(h), kept);
    AppendAsEdited(h, "x=2\r\n");
    ASSERT_TRUE(h->Save(h.host())) << "a successful Open gives the file back";
    EXPECT_EQ(ReadFile(path), kept + "x=2\r\n");
    // OpenMemory replaces the text but leaves the save target alone. The text is then held as
    // edited, because a save of a handler that is not dirty writes nothing.
    ASSERT_EQ(h->OpenMemory(h.host(), "[M]\r\n", 5, nullptr), 1);
    HoldAsEdited(h, "[M]\r\n");
    ASSERT_TRUE(h->Save(h.host())) << "OpenMemory keeps the file of the last successful Open";
    EXPECT_EQ(ReadFile(path), "[M]\r\n");
  }
}

TEST(OpenMemory, CopiesBytesAndDeciphersOnlyWithAPassphrase) {
  // The ten bytes are "[A]", CR, LF, "k=v", a NUL and "z". The letter after the NUL would be lost
  // if a copy or the cipher went by the terminator instead of the length.
  const std::string plain("[A]\r\nk=v\0z", 10);
  std::string enciphered = plain;
  // The cipher works in place on a copy, so plain stays available for the comparison after
  // OpenMemory has undone the transformation.
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(""), 0,
                                  reinterpret_cast<unsigned char*>(enciphered.data()),
                                  static_cast<std::uint32_t>(enciphered.size()));
  TestHandler h;
  h->OpenMemory(h.host(), enciphered.data(), static_cast<std::uint32_t>(enciphered.size()), nullptr);
  EXPECT_EQ(Text(h), enciphered) << "no passphrase: byte for byte, no detection";
  h->OpenMemory(h.host(), enciphered.data(), static_cast<std::uint32_t>(enciphered.size()), "");
  EXPECT_EQ(Text(h), plain) << "the empty passphrase is a passphrase";
  // Deciphering a block in memory does not mark the handler as encrypted.
  EXPECT_FALSE(h.Encrypted());
  // An empty block returns 0, where a block with bytes returns 1 and a null one -1, yet it still
  // replaces the text: the handler then holds an empty one.
  EXPECT_EQ(h->OpenMemory(h.host(), "", 0, nullptr), 0);
  ASSERT_TRUE(h.HoldsText());
  EXPECT_EQ(h.View().length, 0u);
  EXPECT_EQ(h.View().data[0], '\0');
}

TEST(OpenMemory, CopiesFromInsideItsOwnText) {
  TestHandler h;
  const std::string original = "[A]\r\nkey=value\r\n";
  h->OpenMemory(h.host(), original.data(), static_cast<std::uint32_t>(original.size()), nullptr);
  // The source lies inside the buffer that the call replaces, so the bytes have to be copied
  // before that buffer is freed or overwritten. Skipping the 5 bytes of "[A]\r\n" leaves 11 of the
  // 16, "key=value\r\n".
  h->OpenMemory(h.host(), h.View().data + 5, h.View().length - 5, nullptr);
  EXPECT_EQ(Text(h), "key=value\r\n");
}

TEST(OpenMemory, RefusesANullBlockAndKeepsTheText) {
  TestHandler h;
  h->OpenMemory(h.host(), "[A]", 3, nullptr);
  // A null block is refused before the held text is touched, and -1 keeps this apart from the 0 of
  // an empty block.
  EXPECT_EQ(h->OpenMemory(h.host(), nullptr, 5, nullptr), -1);
  EXPECT_EQ(Text(h), "[A]");
}

TEST(Save, DoesNothingWhileClean) {
  TempDir dir;
  const std::string path = dir.File("clean.ini");
  WriteFile(path, "[A]\r\n");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  // The file is changed behind the handler's back, so that a save which wrote without need would
  // be seen: it would put the loaded text back.
  WriteFile(path, "changed elsewhere");
  EXPECT_TRUE(h->Save(h.host()));
  EXPECT_EQ(ReadFile(path), "changed elsewhere");
}

TEST(Save, WritesExactlyTheTextOnceAfterAnEdit) {
  TempDir dir;
  const std::string path = dir.File("edit.ini");
  WriteFile(path, "[A]\r\n");
  // 0640 differs from the 0644 a new file usually gets, so permission bits that were not carried
  // over to the replacement would show.
  chmod(path.c_str(), 0640);
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  AppendAsEdited(h, std::string("k=\0v\r\n", 6));
  ASSERT_TRUE(h->Save(h.host()));
  EXPECT_FALSE(h.Dirty());
  // The 5 bytes loaded and the 6 appended make 11. The NUL in the middle is written like any other
  // byte, so the save goes by length.
  EXPECT_EQ(ReadFile(path), std::string("[A]\r\nk=\0v\r\n", 11));
  EXPECT_EQ(Mode(path), 0640u) << "the replacement keeps the permission bits";
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"edit.ini"}) << "no temporary file left";
  // A successful save clears the dirty flag. Were it still set, the next save would overwrite this
  // outside change.
  WriteFile(path, "changed elsewhere");
  EXPECT_TRUE(h->Save(h.host())) << "the second save has nothing to write";
  EXPECT_EQ(ReadFile(path), "changed elsewhere");
}

TEST(Save, WritesAnEmptiedText) {
  TempDir dir;
  const std::string path = dir.File("empty.ini");
  WriteFile(path, "[A]\r\n");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  // An edited text of length 0 is still a text. A save that took a zero length for nothing to
  // write would leave the old content in place.
  HoldAsEdited(h, "");
  ASSERT_TRUE(h->Save(h.host()));
  EXPECT_EQ(ReadFile(path), "");
}

TEST(Save, WithoutAFileOrWithoutTextWritesNothing) {
  TempDir dir;
  TestHandler memoryOnly;
  // This handler never had a successful Open, so it holds an edited text but knows no file to
  // write it to.
  memoryOnly->OpenMemory(memoryOnly.host(), "[A]", 3, nullptr);
  ASSERT_EQ(memoryOnly->SetString(memoryOnly.host(), "A", "k", "1"), 1);
  EXPECT_FALSE(memoryOnly->Save(memoryOnly.host()));
  EXPECT_TRUE(memoryOnly.Dirty());

  const std::string path = dir.File("gone.ini");
  WriteFile(path, "[A]\r\n");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  AppendAsEdited(h, "k=1\r\n");
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);  // the file is now a folder: Open fails
  EXPECT_EQ(h->Open(h.host(), path.c_str()), 1);
  // With the folder gone the path is free again. A save that ignored the failed Open could now
  // create a file there, and the last check would find it.
  ASSERT_EQ(rmdir(path.c_str()), 0);
  EXPECT_FALSE(h->Save(h.host())) << "dirty but holding no text";
  EXPECT_FALSE(FileExists(path));
}

TEST(Save, FailsOnAHeldFileAndLeavesIt) {
  TempDir dir;
  const std::string path = dir.File("held.ini");
  WriteFile(path, "[A]\r\n");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  AppendAsEdited(h, "k=1\r\n");
  platform::HANDLE holder = platform::CreateFileA(path.c_str(), platform::GENERIC_READ, 0, nullptr,
                                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, platform::INVALID_HANDLE_VALUE);
  // The exclusive handle makes the save fail. The dirty flag has to survive that, or the later
  // save would take the text for written and skip it.
  EXPECT_FALSE(h->Save(h.host()));
  EXPECT_TRUE(h.Dirty());
  platform::CloseHandle(holder);
  EXPECT_EQ(ReadFile(path), "[A]\r\n");
  EXPECT_TRUE(h->Save(h.host())) << "a later save tries again";
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=1\r\n");
}

TEST(Save, AWriteThatFailsPartWayLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("big.ini");
  const std::string old = "[A]\r\nk=1\r\n";
  WriteFile(path, old);
  // In a child process whose files may not grow beyond 4 KiB, the write of
  // the new, longer text stops part-way.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With the signal ignored, a write beyond the limit fails with an error instead of ending the
    // process, so the save gets to report the failure and clean up.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    TestHandler h;
    // The child leaves through _exit, which runs no destructors or exit handlers: those would act
    // on things the parent still uses, such as the temporary folder and buffered test output.
    if (h->Open(h.host(), path.c_str()) != 0) _exit(10);
    // The value of 65536 bytes is sixteen times the limit of 4096, so the write is sure to meet
    // it.
    const std::string big(64 * 1024, 'x');
    if (h->SetString(h.host(), "A", "k", big.c_str()) != 1) _exit(13);
    const bool saved = h->Save(h.host());
    // Status 0 needs both a save that reported failure and a dirty flag still set. The parent sees
    // nothing of the child's memory, so the result has to travel in the exit status.
    const int status = saved ? 11 : (h.Dirty() ? 0 : 12);
    h.Kill();
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: open failed, 11: save reported success, 12: dirty cleared, 13: edit failed";
  EXPECT_EQ(ReadFile(path), old);
  // The failed save has removed its own temporary file.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"big.ini"});
}

// With SIGXFSZ at its default action, the write that meets the limit stops
// the process in the middle of its save, as a kill does. The file keeps
// its old bytes; the temporary file left beside it goes with the next save.
TEST(Save, TheTemporaryFileOfASaveStoppedBySigxfszGoesWithTheNextSave) {
  TempDir dir;
  const std::string path = dir.File("big.ini");
  const std::string old = "[A]\r\nk=1\r\n";
  WriteFile(path, old);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An ignored signal stays ignored across fork, so the default action is set explicitly rather
    // than taken for granted.
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit noCore = {0, 0}, limit = {4096, 4096};
    // The default action of SIGXFSZ also writes a core file, which could land in the working
    // folder; a core limit of 0 prevents that.
    setrlimit(RLIMIT_CORE, &noCore);
    setrlimit(RLIMIT_FSIZE, &limit);
    TestHandler h;
    if (h->Open(h.host(), path.c_str()) != 0) _exit(10);
    const std::string big(64 * 1024, 'x');
    if (h->SetString(h.host(), "A", "k", big.c_str()) != 1) _exit(12);
    h->Save(h.host());
    // Reached if the save returns at all, which would mean that the signal did not stop it.
    _exit(11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
      << "10: open failed, 11: the save came back, 12: edit failed; status " << status;
  EXPECT_EQ(ReadFile(path), old);
  // Besides the file itself, one temporary file may remain, since the stopped process had no
  // chance to remove it.
  EXPECT_LE(FolderEntries(dir.path()).size(), 2u);

  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  // The handler needs an edit here: a save with nothing to write would not show that the leftover
  // goes.
  AppendAsEdited(h, "k=2\r\n");
  ASSERT_TRUE(h->Save(h.host()));
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"big.ini"});
}

// A save removes the temporary files that earlier saves of the same file
// left behind: in the same folder, named as a save names them (the file's
// own name, cut where the suffix would make it too long, ".~" and eight
// lower-case hex digits), and not held by a save still running. Nothing
// else goes.
TEST(Save, RemovesTheTemporaryFilesThatEarlierSavesOfTheFileLeftAndNoOthers) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);  // a relative path leaves room for a name that is cut
  for (const std::string& name : {std::string("prof.ini"), std::string(250, 'L')}) {
    SCOPED_TRACE(name.size());
    // The suffix takes 10 characters, so 245 are left of the usual limit of 255. The name of 250
    // letters loses five, while "prof.ini" is shorter than the cut and stays whole.
    const std::string cut = name.substr(0, 245);
    // The first name mixes digits and letters; the other two are the highest and lowest values
    // that eight hex digits can hold.
    const std::vector<std::string> leftovers = {cut + ".~0123abcd", cut + ".~ffffffff", cut + ".~00000000"};
    // Each name misses the pattern in one respect, or matches it but must stay because it is a
    // folder or is in use. They catch a clean-up that matches too loosely.
    const std::vector<std::string> others = {
        cut + ".~0123ABCD",           // upper-case digits
        cut + ".~0123abc",            // seven digits
        cut + ".~0123abcg",           // not a hex digit
        cut + "~0123abcde",           // no dot
        cut.substr(1) + ".~0123abcd", // another file's
        "sub",                        // a folder, holding one of this file's names
        cut + ".~deadbeef",           // a folder of that name
        cut + ".~00000001",           // held by a save still running
    };
    WriteFile(name, "[A]\r\n");
    for (const std::string& entry : leftovers) WriteFile(entry, "left");
    for (const std::string& entry : others) {
      if (entry == "sub" || entry == cut + ".~deadbeef") {
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
      } else {
        WriteFile(entry, "other");
      }
    }
    // The name matches the pattern exactly but lies one folder down, so it shows that the clean-up
    // does not go into subfolders.
    WriteFile("sub/" + cut + ".~0123abcd", "elsewhere");
    // An exclusive handle stands in for the one a running save has on its temporary file. It must
    // stay open until the save below is over, or the file would count as a leftover.
    platform::HANDLE live = platform::CreateFileA((cut + ".~00000001").c_str(), platform::GENERIC_WRITE, 0, nullptr,
                                                  platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(live, platform::INVALID_HANDLE_VALUE);

    TestHandler h;
    ASSERT_EQ(h->Open(h.host(), name.c_str()), 0);
    AppendAsEdited(h, "k=1\r\n");
    EXPECT_TRUE(h->Save(h.host()));
    platform::CloseHandle(live);
    EXPECT_EQ(ReadFile(name), "[A]\r\nk=1\r\n");
    std::vector<std::string> expected = others;
    expected.push_back(name);
    EXPECT_EQ(Sorted(FolderEntries(".")), Sorted(expected));
    EXPECT_TRUE(FileExists("sub/" + cut + ".~0123abcd"));
    // The folder is emptied so that the second name starts without the files of the first.
    // remove_all is needed because "sub" is not empty. The list of names is complete before the
    // first removal, so deleting does not disturb the walk.
    for (const std::string& entry : FolderEntries(".")) {
      std::filesystem::remove_all(entry);
    }
  }
  // The working folder belongs to the whole process, so it is put back before the temporary folder
  // goes and later tests run.
  ASSERT_EQ(chdir(previous), 0);
}

// A save keeps the file's owner and group where the saving process may
// set them, and its permission bits, set-group-ID included: root keeps
// both; a process that may not give a file away keeps its group when it
// belongs to that group.
TEST(Save, KeepsOwnerGroupAndPermissionBitsWhereTheProcessMaySetThem) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of other owners needs root";
  struct Case {
    const char* who;
    uid_t saverUid;  // 0: saved by root
    uid_t fileUid;
    gid_t fileGid;
    mode_t mode;
    uid_t savedUid;  // the owner the saved file has
  };
  // Root gives the new file its old owner 1234, and the mode 02640 shows that the set-group-ID bit
  // survives. User 1234 may not give a file to 5678, so the saved file becomes the saver's own,
  // while group 2345 stays because the saver belongs to it.
  const Case cases[] = {
      {"root", 0, 1234, 2345, 02640, 1234},
      {"a member of the file's group", 1234, 5678, 2345, 0664, 1234},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // A save puts a new file in the folder, so a saver other than root needs write permission on
    // the folder as well as on the file.
    chmod(dir.path().c_str(), 0777);
    const std::string path = dir.File("owned.ini");
    WriteFile(path, "[A]\r\n");
    // The owner is changed before the mode is set, because chown may clear the set-ID bits.
    ASSERT_EQ(chown(path.c_str(), c.fileUid, c.fileGid), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    // Once root has given up its user ID it cannot take it back, so this happens in a child
    // process. The child returns an empty string for success and otherwise the step that failed.
    EXPECT_EQ(RunInChildProcess([&]() -> std::string {
                if (c.saverUid != 0) {
                  // Of group 3456, and a member of the file's group as well.
                  const gid_t groups[] = {c.fileGid};
                  // The order matters: setting the groups needs root's rights, which setuid gives
                  // away, so setuid comes last.
                  if (setgroups(1, groups) != 0 || setgid(3456) != 0 || setuid(c.saverUid) != 0) return "setuid";
                }
                TestHandler h;
                if (h->Open(h.host(), path.c_str()) != 0) return "not opened";
                AppendAsEdited(h, "k=1\r\n");
                return h->Save(h.host()) ? "" : "not saved";
              }),
              "")
        << c.who;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(ReadFile(path), "[A]\r\nk=1\r\n") << c.who;
    EXPECT_EQ(info.st_uid, c.savedUid) << c.who;
    EXPECT_EQ(info.st_gid, c.fileGid) << c.who;
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.who;
  }
}

TEST(Save, ThroughASymbolicLinkUpdatesTheFileItPointsTo) {
  TempDir dir;
  const std::string real = dir.File("real.ini"), link = dir.File("link.ini");
  WriteFile(real, "[A]\r\n");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), link.c_str()), 0);
  AppendAsEdited(h, "k=1\r\n");
  ASSERT_TRUE(h->Save(h.host()));
  struct stat info {};
  // lstat looks at the link itself, where stat would follow it and report a regular file. A save
  // that renamed its new file over the link's own name would turn the link into a file and leave
  // the real one old.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(real), "[A]\r\nk=1\r\n");
}

TEST(Save, FailsWhenTheFolderCannotTakeANewFile) {
  // Root passes the permission check on the folder, so the save would succeed and the test would
  // fail for no reason.
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  TempDir dir;
  const std::string path = dir.File("locked.ini");
  WriteFile(path, "[A]\r\n");
  TestHandler h;
  ASSERT_EQ(h->Open(h.host(), path.c_str()), 0);
  AppendAsEdited(h, "k=1\r\n");
  // The folder refuses new entries while the file itself stays writable, so the test also shows
  // that a save does not fall back to writing over the file in place.
  chmod(dir.path().c_str(), 0555);
  EXPECT_FALSE(h->Save(h.host()));
  // Write permission comes back before the test ends, since the folder's contents cannot be
  // deleted without it.
  chmod(dir.path().c_str(), 0755);
  EXPECT_TRUE(h.Dirty());
  EXPECT_EQ(ReadFile(path), "[A]\r\n");
}

}  // namespace
