// What the real Windows file functions show through the DLL: share mode 0
// against a file another handle holds (also when a failed Open leaves
// nothing to save to, and for the temporary files of earlier saves),
// attributes cleared by Open, drive letter paths lower-cased and saved to,
// device names refused, and the save that replaces the file whole.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using testing_support::ModuleHost;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHandler;
using testing_support::WriteFile;

const char kProfile[] = "[A]\r\nk=1\r\n";

// A handle on the file with no sharing, as another program would hold it.
class HeldFile {
 public:
  // Share mode 0 makes any later open for reading, writing or deleting fail, and so also a delete
  // or a replacing rename. The open itself fails if another handle is already in use, so tests
  // assert held() first.
  explicit HeldFile(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() { Release(); }
  // A copy would close the same handle a second time.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (held()) CloseHandle(handle_);
    // Forgetting the handle lets a test release it early and the destructor call Release again
    // without effect.
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// The order is the file system's own, so a caller that expects several names has to sort them.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) {
      names.push_back(entry.cFileName);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

// Reads the host object's memory by offset, so both helpers depend on its exact layout: byte 272
// is 1 while changes are unsaved, and the path starts at byte 4.
std::uint8_t Dirty(const TestHandler& handler) { return reinterpret_cast<const std::uint8_t*>(handler.host())[272]; }
const char* FileName(const TestHandler& handler) { return reinterpret_cast<const char*>(handler.host()) + 4; }

TEST(WindowsFiles, AFileHeldByAnotherHandleFailsOpenAndSaveAndStaysAsItWas) {
  ModuleHost host;
  TempDir dir;
  const std::string path = dir.File("held.ini");
  WriteFile(path, kProfile);
  TestHandler editor(host);
  // Mind the opposite results: Open returns 0 for success and 1 for failure, while SetString and
  // Save return 1 for success. The editor must open the file before the holder takes it.
  ASSERT_EQ(editor->Open(editor.host(), path.c_str()), 0);
  ASSERT_EQ(editor->SetString(editor.host(), "A", "k", "2"), 1);

  HeldFile holder(path);
  ASSERT_TRUE(holder.held());
  TestHandler reader(host);
  EXPECT_EQ(reader->Open(reader.host(), path.c_str()), 1);
  EXPECT_EQ(reader->GetText(reader.host()), nullptr);
  EXPECT_EQ(editor->Save(editor.host()), 0);
  // The failed save keeps the mark, so the edit still counts as unsaved and the later Save has
  // something to write.
  EXPECT_EQ(Dirty(editor), 1u);
  holder.Release();

  EXPECT_EQ(ReadFile(path), kProfile);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"held.ini"});  // no temporary left behind
  EXPECT_EQ(editor->Save(editor.host()), 1);  // a later Save tries again
  EXPECT_EQ(ReadFile(path), editor->GetText(editor.host()));
  // The comparison above would also hold if both sides lacked the edit; this shows that the new
  // value reached the disk.
  EXPECT_NE(ReadFile(path).find("k=2"), std::string::npos);
}

TEST(WindowsFiles, AfterAnOpenFailedOnAHeldFileSaveWritesNothingUntilAnOpenSucceeds) {
  ModuleHost host;
  TempDir dir;
  const std::string path = dir.File("Held.INI");
  WriteFile(path, kProfile);
  HeldFile holder(path);
  ASSERT_TRUE(holder.held());
  TestHandler handler(host);
  EXPECT_EQ(handler->Open(handler.host(), path.c_str()), 1);
  // Edits are still accepted after the failed Open. Saving them would replace content that was
  // never read with this one section, so Save must refuse even once the file is free.
  ASSERT_EQ(handler->SetString(handler.host(), "Neu", "k", "v"), 1);
  holder.Release();
  EXPECT_EQ(handler->Save(handler.host()), 0);  // the file is free now, but was never read
  EXPECT_EQ(Dirty(handler), 1u);
  EXPECT_EQ(ReadFile(path), kProfile);
  EXPECT_EQ(FolderEntries(dir.path()).size(), 1u);

  // A successful Open ties the handler to the file again, and Save works from here on.
  ASSERT_EQ(handler->Open(handler.host(), path.c_str()), 0);
  ASSERT_EQ(handler->SetString(handler.host(), "A", "k", "2"), 1);
  EXPECT_EQ(handler->Save(handler.host()), 1);
  EXPECT_EQ(ReadFile(path), handler->GetText(handler.host()));
}

TEST(WindowsFiles, SaveRemovesTheTemporaryFilesEarlierSavesLeftUnlessOneIsHeld) {
  ModuleHost host;
  TempDir dir;
  const std::string path = dir.File("left.ini");
  WriteFile(path, kProfile);
  WriteFile(path + ".~0123abcd", "left by a killed save");
  WriteFile(path + ".~00000001", "held by a running save");
  // The suffix of a save is ".~" and eight hex digits. This one has seven, so it may be somebody
  // else's file and has to stay.
  WriteFile(path + ".~0123abc", "not a save's name");
  // A file that is held cannot be deleted, which is how a save still running keeps its temporary
  // file. Save must step over it and still succeed.
  HeldFile live(path + ".~00000001");
  ASSERT_TRUE(live.held());
  TestHandler handler(host);
  ASSERT_EQ(handler->Open(handler.host(), path.c_str()), 0);
  ASSERT_EQ(handler->SetString(handler.host(), "A", "k", "2"), 1);
  EXPECT_EQ(handler->Save(handler.host()), 1);
  live.Release();
  std::vector<std::string> entries = FolderEntries(dir.path());
  // "00000001" sorts before "0123abc" at the second digit, which gives the order expected below.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"left.ini", "left.ini.~00000001", "left.ini.~0123abc"}));
}

TEST(WindowsFiles, OpenClearsReadOnlyAndHiddenAndSaveWritesSuchAFile) {
  ModuleHost host;
  TempDir dir;
  const std::string path = dir.File("locked.ini");
  WriteFile(path, kProfile);
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  TestHandler handler(host);
  ASSERT_EQ(handler->Open(handler.host(), path.c_str()), 0);
  EXPECT_STREQ(handler->GetText(handler.host()), kProfile);
  const DWORD after = GetFileAttributesA(path.c_str());
  EXPECT_EQ(after & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);

  // Set again after Open has cleared it, so Save has to deal with a read-only target by itself.
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(handler->SetString(handler.host(), "A", "k", "2"), 1);
  EXPECT_EQ(handler->Save(handler.host()), 1);
  EXPECT_EQ(ReadFile(path), handler->GetText(handler.host()));
}

TEST(WindowsFiles, DriveLetterPathIsLowerCasedAndSavedToTheSameFile) {
  ModuleHost host;
  TempDir dir;
  // Makes sure that substr below has characters to take; the test only means something for a path
  // that starts with a drive letter.
  ASSERT_GE(dir.path().size(), 3u);
  ASSERT_EQ(dir.path().substr(1, 2), ":\\") << dir.path();
  WriteFile(dir.File("Setup.INI"), kProfile);
  std::string spelled = dir.File("Setup.INI");
  // Spells the path in capitals, unlike the name on disk, so the lower-cased result can match
  // neither spelling by chance.
  for (char& c : spelled) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;  // C:\USERS\...\SETUP.INI
  std::string lowered = spelled;
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;

  TestHandler handler(host);
  ASSERT_EQ(handler->Open(handler.host(), spelled.c_str()), 0);
  EXPECT_STREQ(FileName(handler), lowered.c_str());
  EXPECT_STREQ(handler->GetText(handler.host()), kProfile);
  ASSERT_EQ(handler->SetString(handler.host(), "A", "k", "2"), 1);
  ASSERT_EQ(handler->Save(handler.host()), 1);

  const std::vector<std::string> entries = FolderEntries(dir.path());
  ASSERT_EQ(entries.size(), 1u);  // the one file, replaced, not a second one beside it
  // Compared without regard to case, because the replaced file may show either the old spelling or
  // the lower-cased one.
  EXPECT_EQ(lstrcmpiA(entries[0].c_str(), "setup.ini"), 0);
  EXPECT_EQ(ReadFile(dir.File(entries[0])), handler->GetText(handler.host()));
}

TEST(WindowsFiles, SaveReplacesTheFileWholeRatherThanWritingIntoIt) {
  ModuleHost host;
  TempDir dir;
  const std::string path = dir.File("whole.ini");
  WriteFile(path, kProfile);
  auto fileIdentity = [&path] {
    // Access 0 is enough to query a file's data, and sharing everything keeps this handle from
    // getting in the way. It is closed before returning, so the later Save can replace the file.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    EXPECT_TRUE(known);
    // Joins the two halves of the file index: high 1 and low 2 give 0x100000002. The index tells
    // files on one volume apart, and the file stays in the same folder.
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  };
  const std::uint64_t before = fileIdentity();
  TestHandler handler(host);
  ASSERT_EQ(handler->Open(handler.host(), path.c_str()), 0);
  ASSERT_EQ(handler->SetString(handler.host(), "A", "k", "2"), 1);
  ASSERT_EQ(handler->Save(handler.host()), 1);
  EXPECT_NE(fileIdentity(), before);  // a new file took the old one's name
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"whole.ini"});
}

TEST(WindowsFiles, SavesAtEveryPathLengthOpenAccepts) {
  // The temporary file of a save is named after the target with a suffix,
  // which takes it past MAX_PATH for the longest paths.
  ModuleHost host;
  TempDir dir;
  // Most of the length goes into the folder, yet its path must stay short enough for
  // CreateDirectoryA, whose limit is lower than that for files.
  const std::string folder = dir.File(std::string(150, 'd'));
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
  // A suffix of ten characters takes 249 to 259, the most that MAX_PATH allows beside the closing
  // NUL, and 250 to 260, the first length past it. The last value is the longest path Open
  // accepts.
  for (const std::size_t length : {std::size_t{249}, std::size_t{250}, std::size_t{PROFILE_MAX_PATH_LENGTH}}) {
    std::string path = folder + "\\" + std::to_string(length);
    // Fills the name up to the exact length. If folder, backslash and digits come to 194, a target
    // of 249 needs 51 letters before ".ini". The temporary folder must be short enough, as the
    // unsigned subtraction would wrap around otherwise.
    path += std::string(length - path.size() - 4, 'f') + ".ini";
    ASSERT_EQ(path.size(), length);
    WriteFile(path, kProfile);
    TestHandler handler(host);
    ASSERT_EQ(handler->Open(handler.host(), path.c_str()), 0) << length;
    ASSERT_EQ(handler->SetString(handler.host(), "A", "k", "2"), 1);
    EXPECT_EQ(handler->Save(handler.host()), 1) << length;
    EXPECT_EQ(ReadFile(path), handler->GetText(handler.host())) << length;
  }
  EXPECT_EQ(FolderEntries(folder).size(), 3u);  // no temporary left behind
}

TEST(WindowsFiles, DeviceNamesAreNotProfiles) {
  ModuleHost host;
  TempDir dir;
  // Windows opens a device for these names in any folder, with or without
  // an extension; reading one could block or yield nothing.
  for (const std::string& path : {std::string("NUL"), dir.File("nul.ini"), dir.File("CON.ini")}) {
    TestHandler handler(host);
    // The names are given in capitals and in small letters, bare and with a folder and extension,
    // and each must be refused with no text loaded.
    EXPECT_EQ(handler->Open(handler.host(), path.c_str()), 1) << path;
    EXPECT_EQ(handler->GetText(handler.host()), nullptr) << path;
  }
}

}  // namespace
