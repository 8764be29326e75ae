// The 32-bit layout of the handler that hosts may rely on: where each
// field of the object behind a host's pointer stands, checked at compile
// time and read back from handlers the DLL made.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "profile/profile_handler.h"
#include "support/test_handler.h"
#include "support/test_support.h"

namespace {

using profile::HostFields;
using testing_support::ModuleHost;
using testing_support::TempDir;
using testing_support::TestHandler;

// The handler begins with its HostFields (checked where it is created,
// profile/profile_handler.cpp), which stand here.
static_assert(sizeof(void*) == 4, "the Windows module is a 32-bit DLL");
static_assert(std::is_standard_layout_v<profile::Handler>);
static_assert(offsetof(HostFields, vtable) == 0);
static_assert(offsetof(HostFields, fileName) == 4);
static_assert(offsetof(HostFields, text) == 264);
static_assert(offsetof(HostFields, textLength) == 268);
static_assert(offsetof(HostFields, dirty) == 272);
static_assert(offsetof(HostFields, encrypted) == 273);
static_assert(offsetof(HostFields, sections) == 276);

// A field of a handler the DLL made, read at its offset as a host would.
template <typename Field>
Field At(const ::ProfileHandler* handler, std::size_t offset) {
  Field value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(handler) + offset, sizeof value);
  return value;
}

TEST(HandlerLayout, FieldsOfALiveHandlerStandWhereHostsLookForThem) {
  ModuleHost host;
  TestHandler handler(host);
  EXPECT_EQ(At<const void*>(handler.host(), 0), handler.host()->vtable);
  EXPECT_EQ(At<const char*>(handler.host(), 264), nullptr);
  EXPECT_EQ(At<std::uint32_t>(handler.host(), 268), 0u);
  EXPECT_EQ(At<std::uint8_t>(handler.host(), 272), 0u);
  EXPECT_EQ(At<std::uint8_t>(handler.host(), 273), 0u);
  EXPECT_EQ(At<const void*>(handler.host(), 276), nullptr);

  TempDir dir;
  const std::string path = dir.File("Layout.INI");
  testing_support::WriteFile(path, "[A]\r\nk=1\r\n");
  ASSERT_EQ(handler->Open(handler.host(), path.c_str()), 0);
  std::string lowered = path;
  for (char& c : lowered) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  EXPECT_STREQ(reinterpret_cast<const char*>(handler.host()) + 4, lowered.c_str());
  EXPECT_EQ(At<const char*>(handler.host(), 264), handler->GetText(handler.host()));
  EXPECT_EQ(At<std::uint32_t>(handler.host(), 268), 10u);
  EXPECT_NE(At<const void*>(handler.host(), 276), nullptr);  // the index of section A

  ASSERT_EQ(handler->SetString(handler.host(), "A", "k", "22"), 1);
  EXPECT_EQ(At<std::uint8_t>(handler.host(), 272), 1u);
  // The rest of the longer value may wait until the text is next read as
  // a whole; GetText places it, and the fields then describe the text.
  const char* edited = handler->GetText(handler.host());
  EXPECT_EQ(At<const char*>(handler.host(), 264), edited);
  EXPECT_EQ(At<std::uint32_t>(handler.host(), 268), 11u);
  EXPECT_STREQ(edited, "[A]\r\nk=22\r\n");
  ASSERT_EQ(handler->Save(handler.host()), 1);
  EXPECT_EQ(At<std::uint8_t>(handler.host(), 272), 0u);
}

TEST(HandlerLayout, EncryptedByteIsSetForAFileDecipheredOnLoad) {
  // A name ending in 'c' is read as enciphered, and an empty file is its
  // empty text; the save then goes through the key table beside the DLL.
  ModuleHost host;
  TempDir dir;
  const std::string path = dir.File("colors.abc");
  testing_support::WriteFile(path, "");
  std::string text;
  {
    TestHandler writer(host);
    ASSERT_EQ(writer->Open(writer.host(), path.c_str()), 0);
    EXPECT_EQ(At<std::uint8_t>(writer.host(), 273), 1u);
    ASSERT_EQ(writer->SetString(writer.host(), "A", "k", "1"), 1);
    ASSERT_EQ(writer->Save(writer.host()), 1);
    text = writer->GetText(writer.host());
  }
  ASSERT_NE(text.find("k=1"), std::string::npos);
  const std::string stored = testing_support::ReadFile(path);
  EXPECT_EQ(stored.size(), text.size());
  EXPECT_NE(stored, text);

  TestHandler reader(host);
  ASSERT_EQ(reader->Open(reader.host(), path.c_str()), 0);
  EXPECT_EQ(At<std::uint8_t>(reader.host(), 273), 1u);
  EXPECT_STREQ(reader->GetText(reader.host()), text.c_str());
}

}  // namespace
