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
