// The module as a host sees it: loaded by file, three exports found by
// name, every call through the interface table.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using testing_support::ModuleHost;
using testing_support::TempDir;
using testing_support::TestHandler;

#ifndef _WIN32  // the Windows build checks its PE export table when it links
TEST(ModuleExports, DynamicSymbolTableHoldsExactlyTheThreeFunctions) {
  // nm lists the dynamic symbols that the module defines itself; those it merely imports are left
  // out, so the set compared below is what a host could look up.
  const std::string command = std::string("nm -D --defined-only ") + PROFILE_HANDLER_MODULE_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char type = 0;
    char name[400];
    // A line such as "0000000000001139 T KillInterface" has its address skipped, which does not
    // count towards the result, so 2 means that type and name were both read. The width 399 leaves
    // room for the terminator in name.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2) symbols.insert(name);
  }
  // pclose returns the exit status of the command, so a failure of nm is reported as such and not
  // just as a wrong set of symbols.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(symbols, (std::set<std::string>{"GetSupportedObjects", "KillInterface", "QueryVorlaInterface"}));
}
#endif

TEST(ModuleExports, GetSupportedObjectsEnumeratesTheOneType) {
  ModuleHost host;
  struct Case {
    int32_t index;
    ProfileTruth result;
    int32_t indexAfter, typeAfter, infoAfter;
  };
  const Case cases[] = {
      {-1, 1, 1, 77, 88},   // count: index becomes 1, other outputs untouched
      {0, 1, 0, 2, 1},      // the profile type, info constant 1
      {1, 0, 1, 77, 88},    // beyond the list
      {-2, 0, -2, 77, 88},  // not a valid request
  };
  for (const Case& c : cases) {
    // 77 and 88 are marker values: finding them afterwards proves that the call did not write to
    // that output. They are set afresh for each case.
    int32_t index = c.index, type = 77, info = 88;
    EXPECT_EQ(host.getSupportedObjects(&index, &type, &info), c.result) << c.index;
    EXPECT_EQ(index, c.indexAfter) << c.index;
    EXPECT_EQ(type, c.typeAfter) << c.index;
    EXPECT_EQ(info, c.infoAfter) << c.index;
  }
}

TEST(ModuleExports, QueryVorlaInterfaceCreatesIndependentHandlers) {
  ModuleHost host;
  // This address is a marker that is compared but never dereferenced. An unsupported type must
  // return 0 and leave the caller's pointer as it was.
  ProfileHandler* untouched = reinterpret_cast<ProfileHandler*>(0x1234);
  EXPECT_EQ(host.queryVorlaInterface(1, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<ProfileHandler*>(0x1234));

  TestHandler first(host), second(host);
  ASSERT_NE(first.host(), second.host());
  EXPECT_EQ(first->GetText(first.host()), nullptr);
  const char text[] = "[A]\r\nk=1\r\n";
  // The size less one leaves out the literal's terminator, so 10 bytes are handed over. GetText
  // must then supply a terminator of its own for the string comparison.
  first->OpenMemory(first.host(), text, sizeof text - 1, nullptr);
  EXPECT_STREQ(first->GetText(first.host()), text);
  EXPECT_EQ(second->GetText(second.host()), nullptr);
  // Both handlers share one function table, so what sets them apart is the object passed as the
  // first argument of every call. A host must pass the handler it means.
  EXPECT_EQ(first.host()->vtable, second.host()->vtable);
}

TEST(ModuleExports, KillInterfaceChecksTheTypeAndAcceptsNull) {
  ModuleHost host;
  // Killing a null handler of the right type counts as success.
  EXPECT_EQ(host.killInterface(ObjectTypeProfile, nullptr), 1);
  TestHandler handler(host);
  // A wrong type returns 0 and must leave the handler alive. Were it destroyed here, the calls
  // below would use freed memory and the TestHandler would later release it again.
  EXPECT_EQ(host.killInterface(3, handler.host()), 0);
  const char text[] = "x";
  handler->OpenMemory(handler.host(), text, 1, nullptr);
  EXPECT_STREQ(handler->GetText(handler.host()), "x");  // still alive and usable
}

TEST(ModuleExports, KillInterfaceNeverSaves) {
  ModuleHost host;
  TempDir dir;
  const std::string path = dir.File("keep.ini");
  testing_support::WriteFile(path, "[A]\r\nk=1\r\n");
  TestHandler handler(host);
  ASSERT_EQ(handler->Open(handler.host(), path.c_str()), 0);
  // The edit is left unsaved on purpose: a handler that wrote its changes when it is destroyed
  // would put "k=2" into the file.
  handler->SetString(handler.host(), "A", "k", "2");
  EXPECT_EQ(handler.Kill(), 1);
  EXPECT_EQ(testing_support::ReadFile(path), "[A]\r\nk=1\r\n");
}

TEST(HandlerInterface, IUnknownSlotsRefuseAndCountNothing) {
  ModuleHost host;
  TestHandler handler(host);
  // Another marker address: QueryInterface leaves the output as it was and does not set it to
  // null, as COM would have it.
  void* out = reinterpret_cast<void*>(0x55);
  const unsigned char anyId[16] = {1, 2, 3};
  EXPECT_EQ(handler->QueryInterface(handler.host(), anyId, &out), PROFILE_E_NOTIMPL);
  EXPECT_EQ(handler->QueryInterface(handler.host(), nullptr, nullptr), PROFILE_E_NOTIMPL);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x55));
  // Ten releases against five references would destroy an object that counted them. Here both
  // calls return 0 and do nothing, so the handler lives until KillInterface is called.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(handler->AddRef(handler.host()), 0u);
    EXPECT_EQ(handler->Release(handler.host()), 0u);
    EXPECT_EQ(handler->Release(handler.host()), 0u);
  }
  const char text[] = "[A]";
  handler->OpenMemory(handler.host(), text, 3, nullptr);
  EXPECT_STREQ(handler->GetText(handler.host()), "[A]");
}

TEST(HandlerInterface, GetTextKeepsNulBytesOfTheFile) {
  ModuleHost host;
  TestHandler handler(host);
  TempDir dir;
  // The count of 13 covers "[A]", a NUL, "k=1", two NULs and "tail"; without it the string would
  // end after "[A]".
  const std::string bytes("[A]\0k=1\0\0tail", 13);
  testing_support::WriteFile(dir.File("zeros.ini"), bytes);
  ASSERT_EQ(handler->Open(handler.host(), dir.File("zeros.ini").c_str()), 0);
  const char* text = handler->GetText(handler.host());
  ASSERT_NE(text, nullptr);
  // GetText returns no length, so the comparison takes the known one. A host that relies on the
  // terminator sees this text as just "[A]".
  EXPECT_EQ(std::string(text, bytes.size()), bytes);
  EXPECT_EQ(text[bytes.size()], '\0');
}

}  // namespace

namespace {

TEST(HandlerInterface, NullWhereAPointerIsRequiredFailsTheCall) {
  ModuleHost host;
  TestHandler h(host);
  const char text[] = "[S]\r\nk=1,2,3,4\r\n";
  // The valid section and key matter: without them the calls below could fail because nothing is
  // found rather than because of the null.
  ASSERT_EQ(h->OpenMemory(h.host(), text, sizeof text - 1, nullptr), 1);
  ProfileHandler* p = h.host();
  char out[64];
  int32_t ints[4] = {};
  uint32_t color = 0;
  int32_t count = 0, maxLen = 0;
  EXPECT_EQ(h->GetString(p, "S", "k", nullptr, 64), 0);
  EXPECT_EQ(h->GetString(p, nullptr, "k", out, 64), 0);
  EXPECT_EQ(h->GetString(p, "S", nullptr, out, 64), 0);
  EXPECT_EQ(h->GetRect(p, "S", "k", nullptr), 0);
  EXPECT_EQ(h->GetPoint(p, nullptr, "k", ints), 0);
  EXPECT_EQ(h->GetColor(p, "S", nullptr, &color), 0);
  // GetInt has no separate sign of failure, so it hands back the caller's default, here 7.
  EXPECT_EQ(h->GetInt(p, nullptr, "k", 7), 7);
  EXPECT_EQ(h->GetIntList(p, ints, "S", "k", nullptr), 0);
  // In this call and the next, one of the two size outputs is null in turn, which shows that each
  // is required by itself.
  EXPECT_EQ(h->GetStringList(p, nullptr, "S", "k", nullptr, &maxLen), 0);
  EXPECT_EQ(h->GetStringList(p, nullptr, "S", "k", &count, nullptr), 0);
  EXPECT_EQ(h->SetString(p, nullptr, "k", "v"), 0);
  EXPECT_EQ(h->SetString(p, "S", nullptr, "v"), 0);
  EXPECT_EQ(h->SetString(p, "S", "k", nullptr), 0);
  EXPECT_EQ(h->SetInt(p, nullptr, "k", 1), 0);
  EXPECT_EQ(h->SetRect(p, "S", nullptr, 1, 2, 3, 4), 0);
  EXPECT_EQ(h->SetPoint(p, nullptr, nullptr, 1, 2), 0);
  EXPECT_EQ(h->SetIntList(p, nullptr, "k", ints, 1), 0);
  EXPECT_EQ(h->DeleteKey(p, "S", nullptr), 0);
  EXPECT_EQ(h->DeleteSection(p, nullptr), 0);
  EXPECT_EQ(h->FindSection(p, nullptr), nullptr);
  EXPECT_EQ(h->FindNextSection(p, nullptr, nullptr), nullptr);
  EXPECT_EQ(h->HasSection(p, nullptr), 0);
  EXPECT_EQ(h->GetSectionName(p, 0, nullptr, 64), 0);
  EXPECT_EQ(h->GetKeyAt(p, nullptr, 0, out, 64, nullptr, 0), 0);
  EXPECT_EQ(h->GetKeyAt(p, "S", 0, nullptr, 64, nullptr, 0), 0);
  // The refused set and delete calls are covered by this one comparison: a half-done change, such
  // as an added section without its key, would show in the text.
  EXPECT_STREQ(h->GetText(p), text) << "nothing changed";
  // With the count pointer supplied, the call that failed above succeeds and reports the four
  // numbers of "1,2,3,4", which is also the size of ints.
  EXPECT_EQ(h->GetIntList(p, ints, "S", "k", &count), 1) << "and the handler still answers";
  EXPECT_EQ(count, 4);
}

}  // namespace
