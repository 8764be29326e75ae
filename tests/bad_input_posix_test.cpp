// The cases of bad input that need POSIX calls (bad_input_test.cpp holds
// the portable ones, which run on Windows too): a FIFO and a device, which
// must be refused without waiting (mkfifo, fork, alarm); the longest name
// a folder entry holds (chdir); and an exhausted address space (setrlimit
// in a fresh copy of the program).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TestHandler;

// Opening a FIFO waits for its other end unless told not to; a device
// never ends. Neither is a profile: both are refused at once.
TEST(Paths, AFifoOrADeviceIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a wait that never ends shows as a SIGALRM
    TestHandler p;
    if (p->Open(p.host(), fifo.c_str()) != 1 || p->GetText(p.host()) != nullptr) _exit(10);
    if (p->Open(p.host(), "/dev/zero") != 1) _exit(11);
    const std::string file = dir.File("file.ini");
    if (p->Open(p.host(), file.c_str()) != 0 || p->SetString(p.host(), "S", "k", "v") != 1) _exit(12);
    unlink(file.c_str());
    if (mkfifo(file.c_str(), 0644) != 0) _exit(13);
    if (p->Save(p.host()) != 0) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was stopped by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: FIFO opened, 11: device opened, 12: file not opened, 14: saved into a FIFO";
}

// A folder entry holds at most 255 bytes; the new file a save writes
// beside the old one must fit as well as the old one's name does.
TEST(Paths, AFileWithTheLongestNameAFolderHoldsCanBeSaved) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);  // a relative path leaves room for a long name
  std::vector<std::string> failures;
  for (const std::size_t length : {std::size_t{245}, std::size_t{246}, std::size_t{255}}) {
    const std::string name(length, static_cast<char>('a' + length % 26));
    TestHandler p;
    if (p->Open(p.host(), name.c_str()) != 0 || p->SetString(p.host(), "S", "k", "v") != 1 ||
        p->Save(p.host()) != 1 || ReadFile(name) != "\r\n[S]\r\nk=v\r\n") {
      failures.push_back(std::to_string(length));
    }
  }
  const auto entries = std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator{});
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(failures.empty()) << "not saved under names of " << testing::PrintToString(failures) << " bytes";
  EXPECT_EQ(entries, 3) << "no temporary file left";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define PROFILE_HANDLER_TEST_AS_LIMIT 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define PROFILE_HANDLER_TEST_AS_LIMIT 1
#endif
#endif

// With little memory left, loads and edits fail as the interface says
// (OpenMemory -1, an edit 0 with the text as it was, lookups 0) and the
// handler stays sound; nothing escapes as an exception or a crash. The
// address space is limited in a fresh copy of this program, whose heap
// holds no memory freed by earlier tests, so that only it runs short.
#ifdef PROFILE_HANDLER_TEST_AS_LIMIT
[[noreturn]] void RunShortOfMemory() {
  std::string keys = "[S]\r\n";
  for (int i = 0; i < 2000000; ++i) keys += "k" + std::to_string(i) + "=v\r\n";  // about 20 MB
  const std::string filler = "; " + std::string(40u << 20, 'f') + "\r\n[S]\r\nk=1\r\n";
  // More than the room a loaded text has behind it: these edits need a
  // larger buffer.
  const std::string roomless(10u << 20, 'v');
  TestHandler p(filler);
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0 || p.View().length != filler.size()) _exit(77);
  // 20 MB to spare: the 40 MB text cannot get a second, larger buffer.
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (20u << 20);
  const struct rlimit cap = {limit, limit};
  if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(77);
  auto sound = [&p] {
    const text::TextView view = p.View();
    return view.data == nullptr ? view.length == 0 : view.data[view.length] == '\0';
  };
  auto holdsFiller = [&p, &filler] {  // compared in place: a copy would not fit either
    const text::TextView view = p.View();
    return view.length == filler.size() && std::memcmp(view.data, filler.data(), filler.size()) == 0;
  };
  if (p->SetString(p.host(), "New", "k", roomless.c_str()) != 0 || !holdsFiller() || p.Dirty()) _exit(13);
  // A key line for an existing section needs room behind the text too.
  if (p->SetString(p.host(), "S", "n", roomless.c_str()) != 0 || !holdsFiller() || p.Dirty()) _exit(14);
  if (p->SetString(p.host(), "S", "k", "2") != 1 || !sound()) _exit(17);  // in place: nothing to allocate
  if (p.Indexed("S", "k") != "1") _exit(12);
  // The index of two million keys does not fit, and perhaps not their copy.
  const int32_t loaded = p->OpenMemory(p.host(), keys.data(), static_cast<std::uint32_t>(keys.size()), nullptr);
  if ((loaded != -1 && loaded != 1) || !sound()) _exit(10);
  char out[16];
  if (loaded == -1 && p->GetString(p.host(), "S", "k0", out, sizeof out) != 0) _exit(11);
  if (p->Reload(p.host()) < 0 || !sound()) _exit(15);
  _exit(0);
}
#endif

TEST(Memory, ExhaustedMemoryFailsOperationsWithoutHarm) {
#ifndef PROFILE_HANDLER_TEST_AS_LIMIT
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  constexpr const char* kChildMark = "PROFILE_HANDLER_SHORT_OF_MEMORY";
  if (std::getenv(kChildMark) != nullptr) RunShortOfMemory();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv(kChildMark, "1", 1);
    execl("/proc/self/exe", "bad_input_posix_test", "--gtest_filter=Memory.ExhaustedMemoryFailsOperationsWithoutHarm",
          static_cast<char*>(nullptr));
    _exit(78);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was stopped by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the address space cannot be limited here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: OpenMemory's result or text, 11: a lookup after a failed load, 12: "
                                       "the index changed, 13: an edit that needs memory did not fail cleanly, 15: "
                                       "Reload, 17: an edit in place failed";
#endif
}

}  // namespace
