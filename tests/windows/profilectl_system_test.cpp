// The Windows units of profilectl, against the real file functions: the
// file checks, the lock, the attribute guard, the input and output. What
// the CLI tests cannot show from a POSIX script: share modes, attributes,
// access lists, mutexes, pipes.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bounded_input.h"
#include "file_probe.h"
#include "permission_guard.h"
#include "profile_lock.h"
#include "standard_output.h"
#include "support/test_support.h"
#include "tool_error.h"

namespace {

using profilectl::ToolError;
using testing_support::TempDir;
using testing_support::WriteFile;

// Share mode of a holder that gets in nobody's way: other opens for reading, writing or deleting
// still succeed beside it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle on a file, opened as another program would hold it.
class Holder {
 public:
  // Asks for both read and write access, so the open fails on a read-only file or beside a handle
  // that does not share both. A failure is not reported here, which is why the tests assert
  // holds() before they rely on the share mode.
  Holder(const std::string& path, DWORD share)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  // CreateFileA marks failure with INVALID_HANDLE_VALUE, not with null, so that is the value to
  // test before closing.
  ~Holder() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool holds() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Names come in the order the file system gives them, and a folder that cannot be searched gives
// an empty list, just as an empty folder does.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  const HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = entry.cFileName;
    // The search also yields the folder itself and its parent; without this filter an empty folder
    // would seem to have two entries.
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
  return names;
}

// Lets go of a file's attributes so that TempDir can remove it.
void ClearAttributes(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); }

TEST(ProfilectlFileProbe, HeldByAnotherIsAHandleThatDeniesReading) {
  TempDir dir;
  const std::string path = dir.File("held.ini");
  WriteFile(path, "[S]\r\n");
  EXPECT_FALSE(profilectl::HeldByAnother(path));
  // A file that does not exist counts as not held, and the question raises no error.
  EXPECT_FALSE(profilectl::HeldByAnother(dir.File("missing.ini")));
  // What decides is whether the holder shares reading. FILE_SHARE_WRITE alone still shuts readers
  // out, so it counts as held like mode 0; FILE_SHARE_READ alone does not.
  const struct {
    DWORD share;
    bool held;
  } cases[] = {{0, true}, {FILE_SHARE_WRITE, true}, {FILE_SHARE_READ, false}, {kShareAll, false}};
  for (const auto& c : cases) {
    // The holder lives for one round, so its handle is closed before the next case opens the file.
    // One left over from mode 0 would make the next holder's open fail.
    Holder holder(path, c.share);
    ASSERT_TRUE(holder.holds());
    EXPECT_EQ(profilectl::HeldByAnother(path), c.held) << "share mode " << c.share;
  }
}

TEST(ProfilectlFileProbe, MayWriteReadsTheAttributeWithoutOpeningTheFile) {
  TempDir dir;
  const std::string path = dir.File("settings.ini");
  WriteFile(path, "[S]\r\n");
  EXPECT_TRUE(profilectl::MayWrite(path));
  // A missing file is not writable by this check, though it might well be created; MayCreateBeside
  // answers that other question.
  EXPECT_FALSE(profilectl::MayWrite(dir.File("missing.ini")));
  {
    // A holder that shares nothing: an open of the file would fail, and
    // one made meanwhile would fail the holder's next open.
    Holder holder(path, 0);
    ASSERT_TRUE(holder.holds());
    EXPECT_TRUE(profilectl::MayWrite(path));
  }
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // Only the attribute has changed since the first check gave true, so it alone turns the answer.
  EXPECT_FALSE(profilectl::MayWrite(path));
  ClearAttributes(path);
}

TEST(ProfilectlFileProbe, MayCreateBesideLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.File("settings.ini");
  WriteFile(path, "[S]\r\n");
  EXPECT_TRUE(profilectl::MayCreateBeside(path));
  EXPECT_TRUE(profilectl::MayCreateBeside(dir.File("new.ini")));
  // With the parent folders missing there is nowhere to create a file, so the answer is false
  // rather than an exception.
  EXPECT_FALSE(profilectl::MayCreateBeside(dir.File("no\\such\\folder.ini")));
  // Both true answers above must leave the folder as it was: no new.ini and no trial file, just
  // the file written at the start.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"settings.ini"});
}

TEST(ProfilectlFileProbe, CreateEmptyFileCreatesOnlyWhatIsNotThere) {
  TempDir dir;
  const std::string path = dir.File("new.ini");
  EXPECT_EQ(profilectl::CreateEmptyFile(path), 0);
  EXPECT_EQ(testing_support::ReadFile(path), "");
  WriteFile(path, "[S]\r\n");
  // The result is an errno value, with 0 for success. The file now has content, so EEXIST with
  // that content unchanged shows that the call neither truncates nor replaces an existing file.
  EXPECT_EQ(profilectl::CreateEmptyFile(path), EEXIST);
  EXPECT_EQ(testing_support::ReadFile(path), "[S]\r\n");
  // A missing folder gives a code of its own, so a caller can tell it from a file that is already
  // there.
  EXPECT_EQ(profilectl::CreateEmptyFile(dir.File("no\\folder.ini")), ENOENT);
}

// Takes the lock on another thread (a mutex belongs to the thread that
// took it) and keeps it until `release` is set.
class LockOnAnotherThread {
 public:
  // Windows lets the owning thread take its mutex again, so a lock held by the test's own thread
  // would not refuse TryLock. The lock object is local to the new thread and so is also destroyed
  // there, as only the owner can release a mutex. The path must name a lockable file, since an
  // exception leaving the thread would end the program.
  explicit LockOnAnotherThread(const std::string& path) {
    thread_ = std::thread([this, path] {
      profilectl::ProfileLock lock(path, profilectl::ProfileLock::Kind::kEdit);
      taken_ = lock.Acquire(std::chrono::steady_clock::now() + std::chrono::seconds(5));
      // Set after taken_ is written, and whether or not the lock was got. The constructor waits
      // for this event, so taken() has its final value, without a race, once the object exists.
      SetEvent(ready_);
      WaitForSingleObject(release_, INFINITE);
    });
    WaitForSingleObject(ready_, INFINITE);
  }
  ~LockOnAnotherThread() {
    // The thread must be joined before the handles are closed, because it waits on release_ until
    // then.
    Release();
    CloseHandle(ready_);
    CloseHandle(release_);
  }
  bool taken() const { return taken_; }
  void Release() {
    SetEvent(release_);
    // After the first join the thread is no longer joinable, so the destructor may call Release
    // again after a test has done so.
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Both events are manual-reset and start unset, so a signal stays even if it comes before the
  // wait. They are initialized before the constructor's body starts the thread that uses them.
  HANDLE ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  bool taken_ = false;
  std::thread thread_;
};

// Waits at most about 100 ms for a lock held elsewhere and then returns false. A lock that was got
// is given up on return, when the object is destroyed, so one successful try does not block the
// next. A path that cannot be locked ends in a ToolError instead of false.
bool TryLock(const std::string& path, profilectl::ProfileLock::Kind kind) {
  profilectl::ProfileLock lock(path, kind);
  return lock.Acquire(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
}

TEST(ProfilectlLock, EverySpellingOfThePathMeetsTheSameLock) {
  TempDir dir;
  CreateDirectoryA(dir.File("sub").c_str(), nullptr);
  const std::string path = dir.File("Settings.ini");
  WriteFile(path, "[S]\r\n");
  const std::string other = dir.File("other.ini");
  WriteFile(other, "[S]\r\n");
  char shortPath[MAX_PATH];
  // The short form can differ in any part of the path, such as a long folder name above the file.
  // On a volume without short names it may just repeat the long spelling.
  const DWORD shortLength = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);

  LockOnAnotherThread holder(path);
  ASSERT_TRUE(holder.taken());
  std::vector<std::string> spellings = {path, dir.File("SETTINGS.INI"), dir.File("sub\\..\\settings.ini")};
  // The function returns 0 on failure and the size it needs when the buffer is too small. In both
  // cases shortPath holds no usable path, so that spelling is left out.
  if (shortLength > 0 && shortLength < sizeof shortPath) spellings.emplace_back(shortPath);
  for (const std::string& spelling : spellings) {
    // An edit lock keeps readers out as well as other editors, so both kinds are tried with each
    // spelling.
    EXPECT_FALSE(TryLock(spelling, profilectl::ProfileLock::Kind::kRead)) << spelling;
    EXPECT_FALSE(TryLock(spelling, profilectl::ProfileLock::Kind::kEdit)) << spelling;
  }
  EXPECT_TRUE(TryLock(other, profilectl::ProfileLock::Kind::kEdit));  // another file, another lock
  holder.Release();
  // Release has joined the thread and its lock object is gone, so the same path can be taken at
  // once.
  EXPECT_TRUE(TryLock(path, profilectl::ProfileLock::Kind::kEdit));
}

TEST(ProfilectlLock, AThreadThatEndsHoldingTheLockGivesItUp) {
  TempDir dir;
  const std::string path = dir.File("settings.ini");
  WriteFile(path, "[S]\r\n");
  std::thread([&] {
    auto* lock = new profilectl::ProfileLock(path, profilectl::ProfileLock::Kind::kEdit);
    EXPECT_TRUE(lock->Acquire(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    // Never destroyed: the thread ends with the mutex taken, as a process
    // that ends mid-edit does.
  }).join();
  // The lock's handle was never closed, so the mutex still exists, abandoned by its owner. Windows
  // gives it to the next waiter with WAIT_ABANDONED, and Acquire has to count that as success. The
  // join before this line makes sure that the owner has ended.
  EXPECT_TRUE(TryLock(path, profilectl::ProfileLock::Kind::kEdit));
}

TEST(ProfilectlLock, WhatCannotBeLocked) {
  TempDir dir;
  // The expected text is the path, a colon and the message. A missing file and an existing folder
  // differ in exit code as well as in wording.
  const struct {
    std::string path;
    profilectl::ExitCode code;
    const char* message;
  } cases[] = {
      {dir.File("missing.ini"), profilectl::kExitNotFound, "no such file"},
      {dir.path(), profilectl::kExitUsageOrIo, "is not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      TryLock(c.path, profilectl::ProfileLock::Kind::kRead);
      // Reached whenever TryLock returns without throwing, so a plain false for these paths fails
      // the test too.
      ADD_FAILURE() << c.path << " was locked";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.code(), c.code) << c.path;
      EXPECT_EQ(std::string(error.what()), c.path + ": " + c.message);
    }
  }
}

TEST(ProfilectlPermissionGuard, GivesBackTheAttributesThatOpenClears) {
  TempDir dir;
  const struct {
    DWORD found;
    DWORD restored;
  } cases[] = {
      {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_SYSTEM},
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},  // nothing to give back
  };
  // The file can carry other bits, such as the archive bit that Windows sets on writing, so the
  // comparison is limited to these three. FILE_ATTRIBUTE_NORMAL has none of them, which makes the
  // last case expect 0.
  constexpr DWORD kWatched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const auto& c : cases) {
    const std::string path = dir.File("guarded.ini");
    WriteFile(path, "[S]\r\n");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.found));
    {
      // The guard has to be built while the attributes are still set and before they are cleared,
      // as it can only give back what it found.
      profilectl::PermissionGuard guard(path, std::filesystem::perms::none);
      ClearAttributes(path);  // what the module's Open does
      guard.Restore();
      EXPECT_EQ(GetFileAttributesA(path.c_str()) & kWatched, c.restored & kWatched) << c.found;
      ClearAttributes(path);  // a second Restore, by the destructor, gives back nothing more
    }
    // The attributes were cleared again after the explicit Restore. Still finding none here shows
    // that the destructor did not set them a second time.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & kWatched, 0u) << c.found;
    {
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.found));
      profilectl::PermissionGuard guard(path, std::filesystem::perms::none);
      ClearAttributes(path);
    }
    // This round never calls Restore, so the attributes can only have come back through the
    // destructor, the path taken when an exception leaves the scope.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & kWatched, c.restored & kWatched) << c.found << ", destroyed";
    // DeleteFileA refuses a read-only file, and the next case needs the same name free.
    ClearAttributes(path);
    DeleteFileA(path.c_str());
  }
}

// The access list of a file: each entry's type and SID string.
std::vector<std::pair<int, std::string>> AccessListOf(const std::string& path) {
  std::vector<std::pair<int, std::string>> entries;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return entries;
  }
  // A null list means that access is not restricted at all; here it gives no entries, just like a
  // failed query. A caller must therefore also check for an entry it expects.
  for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(dacl, index, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    std::string sid = "?";
    // The cast below fits only the plain allow entry. Entries of other types keep "?" as their
    // SID, so they still show up in the result.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      char* text = nullptr;
      // The SID is stored inside the entry and starts at SidStart, so the address of that field is
      // the SID pointer. The returned string belongs to the caller and is freed with LocalFree.
      if (ConvertSidToStringSidA(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
        sid = text;
        LocalFree(text);
      }
    }
    entries.emplace_back(header->AceType, sid);
  }
  // The list lies inside the descriptor, so this one call frees both, and it must come after the
  // loop.
  LocalFree(descriptor);
  return entries;
}

std::string ThisUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // This call has no buffer and is expected to fail; it only delivers the size needed, as the
  // SID's length varies.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  char* text = nullptr;
  std::string sid;
  // User.Sid points into the same buffer, after the structure, so the vector has to live until the
  // SID is turned into text.
  if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  return sid;
}

TEST(ProfilectlOutputFile, AnOwnerOnlyFileLetsItsOwnerAloneIn) {
  TempDir dir;
  const std::string secret = dir.File("secret.sh");
  const std::string plain = dir.File("plain.sh");
  // The plain file goes through the same steps as a control: restricting access must not change
  // what is written.
  for (const auto& [path, ownerOnly] : {std::pair{secret, true}, std::pair{plain, false}}) {
    profilectl::OutputFile file(path, ownerOnly);
    file.stream() << "Login_Password='x'\n";
    file.Finish();
  }
  EXPECT_EQ(testing_support::ReadFile(secret), "Login_Password='x'\n");  // no text-mode "\r\n"
  // Windows keeps the access list as written: this user alone. Wine keeps
  // permission bits and shows them as entries for the user and the system,
  // so the system is let in too, nobody else.
  const std::string user = ThisUser();
  const auto entries = AccessListOf(secret);
  // The loop below would pass on an empty list, so the user's own entry is asked for first.
  EXPECT_NE(std::find(entries.begin(), entries.end(), std::pair<int, std::string>{ACCESS_ALLOWED_ACE_TYPE, user}),
            entries.end());
  for (const auto& [type, sid] : entries) {
    EXPECT_TRUE(type == ACCESS_ALLOWED_ACE_TYPE && (sid == user || sid == "S-1-5-18")) << type << " " << sid;
  }
  EXPECT_EQ(testing_support::ReadFile(plain), "Login_Password='x'\n");
}

TEST(ProfilectlOutputFile, AFileThatCannotBeOpenedIsNamed) {
  TempDir dir;
  const std::string path = dir.File("no\\such\\out.json");
  try {
    profilectl::OutputFile file(path);
    ADD_FAILURE() << "opened";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.code(), profilectl::kExitUsageOrIo);
    // A search with rfind from position 0 matches only at the start, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(std::string(error.what()).rfind(path + ": cannot be written: ", 0), 0u) << error.what();
  }
}

// Standard output pointed at a pipe for the time of `body`.
std::string FinishWithStandardOutputOn(HANDLE pipeWriteEnd, const std::string& text) {
  const int saved = _dup(1);
  // The new descriptor takes over the pipe handle, so the caller must not close pipeWriteEnd
  // itself. Binary mode keeps the C runtime from turning "\n" into "\r\n".
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(pipeWriteEnd), _O_WRONLY | _O_BINARY);
  _dup2(fd, 1);
  // Descriptor 1 has its own duplicate by now. Closing this one leaves descriptor 1 as the only
  // write end, so restoring it later closes the pipe.
  _close(fd);
  std::string problem;
  {
    // Destroyed before descriptor 1 is restored, so nothing it does at its end can reach the real
    // standard output.
    profilectl::StandardOutput output;
    output.stream() << text;
    problem = output.Finish();
  }
  _dup2(saved, 1);
  _close(saved);
  return problem;
}

TEST(ProfilectlStandardOutput, AReaderThatHasGoneEndsTheOutputWithoutAnError) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  // With the only read end closed before the first byte, the writes fail as on a broken pipe.
  // Finish must still return an empty string, its sign for no problem.
  CloseHandle(readEnd);
  EXPECT_EQ(FinishWithStandardOutputOn(writeEnd, std::string(1 << 17, 'x')), "");
}

TEST(ProfilectlStandardOutput, BytesGoOutAsTheyAre) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // The text is written and then read on the same thread, so the pipe has to hold all of it; a
  // full pipe would block the write for good.
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
  // Holds a lone "\n", a "\r\n" and the byte 0x1A, which text mode treats as end of file when
  // reading.
  const std::string text = "[S]\nk=v\r\n\x1a\n";
  EXPECT_EQ(FinishWithStandardOutputOn(writeEnd, text), "");
  // The text has 11 bytes, so any inserted carriage returns would fit too and show up in the
  // comparison.
  std::string got(64, '\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(readEnd, got.data(), static_cast<DWORD>(got.size()), &read, nullptr));
  got.resize(read);
  CloseHandle(readEnd);
  EXPECT_EQ(got, text);
}

TEST(ProfilectlBoundedInput, ReadsEveryByteOfAFile) {
  TempDir dir;
  const std::string path = dir.File("doc.ini");
  // The length is given because the text has a NUL inside, where a plain conversion would stop.
  // The visible bytes come to 15; the sixteenth is the literal's own closing NUL, so the file ends
  // in a NUL as well.
  const std::string bytes = std::string("[S]\r\nk=v\n\x1a\0tail", 16);
  WriteFile(path, bytes);
  {
    // This handle has write access, so the read succeeds only if ReadBoundedInput's own open
    // shares writing.
    Holder holder(path, kShareAll);  // another reader or writer does not keep it from being read
    EXPECT_EQ(profilectl::ReadBoundedInput(path), bytes);
  }
  const struct {
    std::string path;
    profilectl::ExitCode code;
    std::string message;
  } cases[] = {
      {dir.File("missing.json"), profilectl::kExitNotFound, dir.File("missing.json") + ": no such file"},
      {dir.path(), profilectl::kExitUsageOrIo, dir.path() + ": cannot be read: is a folder"},
  };
  for (const auto& c : cases) {
    try {
      profilectl::ReadBoundedInput(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
