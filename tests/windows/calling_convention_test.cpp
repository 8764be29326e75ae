// How the DLL's functions are called: the three exports as plain C (the
// caller clears the stack), every interface table entry as a COM method
// (__stdcall: the callee pops its arguments, the handler included). A
// probe calls each function with a given number of 32-bit arguments and
// measures how many bytes the callee took off the stack, so an entry built
// with the wrong convention or the wrong number of arguments shows up.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_handler.h"
#include "support/test_support.h"

// std::uint32_t ProbeCalleeCleanup(const void* function, const std::uint32_t* arguments, std::uint32_t count):
// pushes the arguments (the first one last, as C does), calls the function,
// and returns how many bytes of them the callee popped. The stack is put
// back as it was whatever the callee did.
extern "C" std::uint32_t ProbeCalleeCleanup(const void* function, const std::uint32_t* arguments,
                                            std::uint32_t count);
asm(R"(
  .text
  .globl _ProbeCalleeCleanup
_ProbeCalleeCleanup:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl 8(%ebp), %edi
  movl 12(%ebp), %ebx
  movl 16(%ebp), %ecx
  movl %esp, %esi
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%ebx,%ecx,4)
  jmp 1b
2:
  call *%edi
  movl %esp, %eax
  subl %esi, %eax
  movl 16(%ebp), %ecx
  leal (%eax,%ecx,4), %eax
  movl %esi, %esp
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret
)");

// std::uint32_t CallOffAlignment(const void* function, const std::uint32_t* arguments, std::uint32_t count):
// calls the function as ProbeCalleeCleanup does, but with the stack 8 bytes
// off the 16-byte alignment that GCC's own callers keep (Windows promises
// only 4), and returns what it returned in %eax. A function that spills
// SSE registers to the stack without realigning it first faults here.
extern "C" std::uint32_t CallOffAlignment(const void* function, const std::uint32_t* arguments,
                                          std::uint32_t count);
asm(R"(
  .text
  .globl _CallOffAlignment
_CallOffAlignment:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  movl 12(%ebp), %ebx
  movl 16(%ebp), %ecx
  leal (,%ecx,4), %eax
  subl %eax, %esp
  andl $-16, %esp
  addl %eax, %esp
  subl $8, %esp
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%ebx,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  leal -4(%ebp), %esp
  popl %ebx
  popl %ebp
  ret
)");

namespace {

using testing_support::ModuleHost;
using testing_support::TempDir;
using testing_support::TestHandler;

std::uint32_t Word(const void* pointer) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)); }

TEST(CallingConvention, ExportsLeaveTheirArgumentsToTheCaller) {
  ModuleHost host;
  std::int32_t index = -1, type = 0, info = 0;
  const std::uint32_t supported[] = {Word(&index), Word(&type), Word(&info)};
  EXPECT_EQ(ProbeCalleeCleanup(host.Symbol("GetSupportedObjects"), supported, 3), 0u);
  EXPECT_EQ(index, 1);  // the call did reach the function

  ProfileHandler* handler = nullptr;
  const std::uint32_t query[] = {ObjectTypeProfile, Word(&handler)};
  EXPECT_EQ(ProbeCalleeCleanup(host.Symbol("QueryVorlaInterface"), query, 2), 0u);
  ASSERT_NE(handler, nullptr);
  const std::uint32_t kill[] = {ObjectTypeProfile, Word(handler)};
  EXPECT_EQ(ProbeCalleeCleanup(host.Symbol("KillInterface"), kill, 2), 0u);
}

// A host built with another compiler calls with the stack aligned to 4
// bytes only. The module's SSE2 code keeps working: the functions that
// spill vector registers realign the stack themselves (GCC's
// -mstackrealign, on by default for this target).
TEST(CallingConvention, CallsOnAStackAlignedToFourBytesOnly) {
  ModuleHost host;
  std::string text = "; Created using Quillframe\r\n";
  for (int section = 0; section < 200; ++section) {
    text += "[Window" + std::to_string(section) + "]\r\n  Left = 10 ; pixels\r\nRect=1,2,3,4\r\n";
    text += "Recent=\"C:\\Users\\Jane Doe\\budget plan " + std::to_string(section) + ".xlsx\"\r\n\r\n";
  }
  ProfileHandler* raw = nullptr;
  const std::uint32_t query[] = {ObjectTypeProfile, Word(&raw)};
  ASSERT_EQ(CallOffAlignment(host.Symbol("QueryVorlaInterface"), query, 2) & 0xFF, 1u);
  ASSERT_NE(raw, nullptr);
  const ProfileHandlerInterface& table = *raw->vtable;
  const std::uint32_t h = Word(raw);

  const std::uint32_t open[] = {h, Word(text.data()), static_cast<std::uint32_t>(text.size()), Word(nullptr)};
  EXPECT_EQ(CallOffAlignment(reinterpret_cast<const void*>(table.OpenMemory), open, 4), 200u);
  char value[64] = "";
  const std::uint32_t get[] = {h, Word("window199"), Word("RECENT"), Word(value), sizeof value};
  EXPECT_EQ(CallOffAlignment(reinterpret_cast<const void*>(table.GetString), get, 5) & 0xFF, 1u);
  EXPECT_STREQ(value, "C:\\Users\\Jane Doe\\budget plan 199.xlsx");
  std::int32_t rect[4] = {0, 0, 0, 0};
  const std::uint32_t getRect[] = {h, Word("Window7"), Word("Rect"), Word(rect)};
  EXPECT_EQ(CallOffAlignment(reinterpret_cast<const void*>(table.GetRect), getRect, 4) & 0xFF, 1u);
  EXPECT_EQ(rect[3], 4);
  const std::uint32_t getInt[] = {h, Word("Window3"), Word("Left"), 0};
  EXPECT_EQ(CallOffAlignment(reinterpret_cast<const void*>(table.GetInt), getInt, 4), 10u);

  const std::uint32_t kill[] = {ObjectTypeProfile, h};
  EXPECT_EQ(CallOffAlignment(host.Symbol("KillInterface"), kill, 2) & 0xFF, 1u);
}

TEST(CallingConvention, EveryTableEntryPopsTheHandlerAndItsArguments) {
  ModuleHost host;
  TestHandler handler(host);
  TempDir dir;
  const std::string path = dir.File("probe.ini");
  testing_support::WriteFile(path, "[A]\r\nk=1,2\r\n");
  const char text[] = "[A]\r\nk=1,2\r\n";

  const std::uint32_t h = Word(handler.host());
  const std::uint32_t section = Word("A"), key = Word("k"), value = Word("3");
  char buffer[64], second[64];
  std::int32_t ints[8] = {0}, count = 0, maxLen = 0;
  std::uint32_t colour = 0;
  void* out = nullptr;
  const std::uint32_t size = sizeof buffer;

  struct Entry {
    const char* name;
    const void* function;
    std::vector<std::uint32_t> arguments;  // the handler first
  };
  const ProfileHandlerInterface& table = *handler.host()->vtable;
  // Open comes first, so that Save has a file and the getters a text.
  const Entry entries[] = {
      {"Open", reinterpret_cast<const void*>(table.Open), {h, Word(path.c_str())}},
      {"QueryInterface", reinterpret_cast<const void*>(table.QueryInterface), {h, Word(buffer), Word(&out)}},
      {"AddRef", reinterpret_cast<const void*>(table.AddRef), {h}},
      {"Release", reinterpret_cast<const void*>(table.Release), {h}},
      {"GetString", reinterpret_cast<const void*>(table.GetString), {h, section, key, Word(buffer), size}},
      {"GetRect", reinterpret_cast<const void*>(table.GetRect), {h, section, key, Word(ints)}},
      {"GetPoint", reinterpret_cast<const void*>(table.GetPoint), {h, section, key, Word(ints)}},
      {"GetColor", reinterpret_cast<const void*>(table.GetColor), {h, section, key, Word(&colour)}},
      {"GetInt", reinterpret_cast<const void*>(table.GetInt), {h, section, key, 7}},
      {"GetIntList", reinterpret_cast<const void*>(table.GetIntList), {h, Word(ints), section, key, Word(&count)}},
      {"GetStringList", reinterpret_cast<const void*>(table.GetStringList),
       {h, Word(nullptr), section, key, Word(&count), Word(&maxLen)}},
      {"SetString", reinterpret_cast<const void*>(table.SetString), {h, section, key, value}},
      {"SetInt", reinterpret_cast<const void*>(table.SetInt), {h, section, key, 5}},
      {"SetRect", reinterpret_cast<const void*>(table.SetRect), {h, section, key, 1, 2, 3, 4}},
      {"SetPoint", reinterpret_cast<const void*>(table.SetPoint), {h, section, key, 1, 2}},
      {"SetIntList", reinterpret_cast<const void*>(table.SetIntList), {h, section, key, Word(ints), 2}},
      {"FindSection", reinterpret_cast<const void*>(table.FindSection), {h, section}},
      {"FindNextSection", reinterpret_cast<const void*>(table.FindNextSection), {h, section, Word(nullptr)}},
      {"GetSectionCount", reinterpret_cast<const void*>(table.GetSectionCount), {h}},
      {"GetSectionName", reinterpret_cast<const void*>(table.GetSectionName), {h, 0, Word(buffer), size}},
      {"HasSection", reinterpret_cast<const void*>(table.HasSection), {h, section}},
      {"GetKeyAt", reinterpret_cast<const void*>(table.GetKeyAt),
       {h, section, 0, Word(buffer), size, Word(second), sizeof second}},
      {"GetText", reinterpret_cast<const void*>(table.GetText), {h}},
      {"DeleteKey", reinterpret_cast<const void*>(table.DeleteKey), {h, section, key}},
      {"DeleteSection", reinterpret_cast<const void*>(table.DeleteSection), {h, section}},
      {"Save", reinterpret_cast<const void*>(table.Save), {h}},
      {"Reload", reinterpret_cast<const void*>(table.Reload), {h}},
      {"OpenMemory", reinterpret_cast<const void*>(table.OpenMemory), {h, Word(text), sizeof text - 1, Word(nullptr)}},
  };
  static_assert(sizeof(ProfileHandlerInterface) == 28 * sizeof(void*));
  ASSERT_EQ(std::size(entries), 28u);
  for (const Entry& entry : entries) {
    const auto count32 = static_cast<std::uint32_t>(entry.arguments.size());
    EXPECT_EQ(ProbeCalleeCleanup(entry.function, entry.arguments.data(), count32), 4 * count32) << entry.name;
  }
  EXPECT_STREQ(handler->GetText(handler.host()), text);  // the last entry did its work
}

}  // namespace
