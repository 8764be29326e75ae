// The POSIX stand-in for the Windows file functions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/win32.h"
#include "support/test_support.h"

namespace {

using namespace platform;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The third argument is the share mode, and 0 asks for sole use of the file. The result is
// INVALID_HANDLE_VALUE on failure; otherwise the caller must close it.
HANDLE OpenExclusive(const std::string& path, DWORD access, DWORD creation) {
  return CreateFileA(path.c_str(), access, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(CreateFileA, ShareModeZeroKeepsOthersOutWhileOpen) {
  TempDir dir;
  const std::string path = dir.File("f.ini");
  WriteFile(path, "old bytes");
  HANDLE held = OpenExclusive(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  EXPECT_EQ(OpenExclusive(path, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  // The error code is read right after the failing call, before another platform call can replace
  // it.
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The lock has to be settled before the file is emptied; truncating as part of the open would
  // destroy the holder's bytes even though the call is refused.
  EXPECT_EQ(OpenExclusive(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadFile(path), "old bytes") << "a refused CREATE_ALWAYS empties nothing";

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, 0 for refused. _exit skips destructors and exit
  // handlers, so the child's copy of TempDir does not clean up the folder the parent still uses.
  if (child == 0) _exit(OpenExclusive(path, GENERIC_READ, OPEN_EXISTING) == INVALID_HANDLE_VALUE ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process is kept out too";

  ASSERT_TRUE(CloseHandle(held));
  HANDLE again = OpenExclusive(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "closing releases the file";
  CloseHandle(again);
}

TEST(CreateFileA, CreationModes) {
  TempDir dir;
  const std::string path = dir.File("f.ini");
  EXPECT_EQ(OpenExclusive(path, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE created = OpenExclusive(path, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The namespace is spelled out because plain WriteFile here names the helper from
  // testing_support.
  ASSERT_TRUE(::platform::WriteFile(created, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  CloseHandle(created);

  HANDLE kept = OpenExclusive(path, GENERIC_WRITE, OPEN_ALWAYS);
  CloseHandle(kept);
  EXPECT_EQ(ReadFile(path), "abc") << "OPEN_ALWAYS changes nothing in an existing file";

  EXPECT_EQ(OpenExclusive(path, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  HANDLE emptied = OpenExclusive(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(emptied, INVALID_HANDLE_VALUE);
  // Starts at a value other than 0 so that the check below proves the high half was written.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(emptied, &high), 0u);
  EXPECT_EQ(high, 0u);
  CloseHandle(emptied);

  EXPECT_EQ(OpenExclusive(dir.path(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE) << "folders do not open";
  // OPEN_ALWAYS creates a missing file but not the missing folder above it.
  EXPECT_EQ(OpenExclusive(dir.File("no/such"), GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
}

TEST(CreateFileA, TemplateGivesItsPermissionBitsAndWhereAllowedItsOwnerAndGroup) {
  TempDir dir;
  const std::string original = dir.File("a.ini"), copy = dir.File("b.ini");
  WriteFile(original, "x");
  // Giving a file to another owner normally takes root, so other users check only the permission
  // bits.
  const bool root = geteuid() == 0;
  if (root) {
    // Two different numbers, so that a swapped owner and group would show.
    ASSERT_EQ(chown(original.c_str(), 1234, 2345), 0);
  }
  chmod(original.c_str(), root ? 02600 : 0600);  // a change of owner would clear set-group-ID
  HANDLE source = OpenExclusive(original, GENERIC_READ, OPEN_EXISTING);
  // The last argument is the template. The source handle stays open until the new file is made,
  // since owner, group and mode are taken through it.
  HANDLE made = CreateFileA(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, source);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  CloseHandle(source);
  struct stat info {};
  stat(copy.c_str(), &info);
  // The mask 07777 drops the file type and keeps the permission bits together with set-user-ID,
  // set-group-ID and sticky.
  EXPECT_EQ(info.st_mode & 07777, root ? 02600u : 0600u);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 2345u);
  }
}

TEST(CreateFileA, OtherShareModesTakeNoLock) {
  TempDir dir;
  const std::string path = dir.File("f.ini");
  WriteFile(path, "x");
  // Only share mode 0 takes the lock, so the exclusive open below succeeds while this handle is
  // still open.
  HANDLE shared = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  HANDLE exclusive = OpenExclusive(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
  CloseHandle(shared);
}

TEST(ReadFile, DeliversWhatTheFileHolds) {
  TempDir dir;
  const std::string path = dir.File("f.ini");
  WriteFile(path, std::string("a\0b", 3));
  HANDLE file = OpenExclusive(path, GENERIC_READ, OPEN_EXISTING);
  char buffer[8] = {};
  // Preset to a wrong count, so the 3 below must come from the call. Asking for 8 bytes of a
  // 3-byte file still succeeds, and the NUL in the middle does not end the read.
  DWORD read = 99;
  ASSERT_TRUE(::platform::ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::string(buffer, 3), std::string("a\0b", 3));
  CloseHandle(file);
}

TEST(SetFileAttributesA, NormalGivesTheOwnerWriteAndNothingElse) {
  TempDir dir;
  const std::string path = dir.File("f.ini");
  WriteFile(path, "x");
  chmod(path.c_str(), 0440);
  EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  struct stat info {};
  stat(path.c_str(), &info);
  // Only the owner's write bit 0200 is added: 0440 becomes 0640, and the group does not gain write
  // access.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_FALSE(SetFileAttributesA(dir.File("missing").c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST(MoveFileExA, ReplacesTheTarget) {
  TempDir dir;
  WriteFile(dir.File("new"), "new");
  WriteFile(dir.File("old"), "old");
  // Without the replace flag an existing target makes the move fail, and the source must survive,
  // because the next call moves it.
  EXPECT_FALSE(MoveFileExA(dir.File("new").c_str(), dir.File("old").c_str(), 0));
  EXPECT_TRUE(MoveFileExA(dir.File("new").c_str(), dir.File("old").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadFile(dir.File("old")), "new");
  EXPECT_FALSE(testing_support::FileExists(dir.File("new")));
  EXPECT_TRUE(DeleteFileA(dir.File("old").c_str()));
  EXPECT_FALSE(DeleteFileA(dir.File("old").c_str()));
}

TEST(DeleteFileA, RefusesAFileAHandleHoldsWithoutSharing) {
  TempDir dir;
  const std::string path = dir.File("held");
  WriteFile(path, "x");
  HANDLE held = OpenExclusive(path, GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(testing_support::FileExists(path));
  CloseHandle(held);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(testing_support::FileExists(path));

  // The steps from here on reuse one path, so each deletion must really free the name before the
  // next kind of entry can take it. The link's target does not exist, which shows that the link
  // itself is removed and not followed.
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), path.c_str()), 0);
  EXPECT_TRUE(DeleteFileA(path.c_str())) << "a symbolic link goes, whatever it points to";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  EXPECT_FALSE(DeleteFileA(path.c_str())) << "a folder is not a file";
  EXPECT_TRUE(testing_support::FileExists(path));
}

TEST(FindFirstFileA, ListsEveryEntryOfAFolder) {
  TempDir dir;
  WriteFile(dir.File("a.ini"), "");
  WriteFile(dir.File("b.ini.~0123abcd"), "");
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteFile(dir.File("sub/inner"), "");
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((dir.path() + "/*").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::set<std::string> names;
  // FindFirstFileA already delivers the first entry, so it is recorded before FindNextFileA
  // overwrites the structure.
  do {
    names.insert(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  EXPECT_TRUE(FindClose(search));
  // A set makes the comparison independent of the order the folder is read in. "inner" is absent
  // because the search does not go down into "sub".
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.ini", "b.ini.~0123abcd", "sub"}));
  EXPECT_EQ(FindFirstFileA((dir.path() + "/missing/*").c_str(), &entry), INVALID_HANDLE_VALUE);
}

TEST(LstrcmpiA, FoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // "a" against "B" tells folding from plain byte order: 0x61 is above 0x42, yet the result must
  // be negative. 0xC4 and 0xE4 differ by 0x20 just as ASCII cases do, but lie outside ASCII and
  // must stay different.
  const Case cases[] = {
      {"Main", "mAIN", 0}, {"", "", 0},        {"a", "B", -1},          {"b", "A", 1},
      {"ab", "a", 1},      {"[x]", "[X]", 0}, {"\xC4", "\xE4", -1},    {"a_", "A_", 0},
  };
  for (const Case& c : cases) {
    const int result = lstrcmpiA(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because only its sign is compared, not its size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace
