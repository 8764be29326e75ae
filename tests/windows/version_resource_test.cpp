// The DLL's version resource, as Explorer's properties and an installer
// read it with GetFileVersionInfoA: the project's version, in the fixed
// part and in the strings.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The path comes from the build. The version functions read the resource from that file, so the
// tests never call into the DLL.
constexpr const char* kModule = PROFILE_HANDLER_MODULE_PATH;

std::vector<char> VersionInfo() {
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeA(kModule, &unused);
  std::vector<char> info(size);
  // Any failure, including a module with no version resource, ends in an empty vector, the one
  // case callers must test.
  if (size == 0 || !GetFileVersionInfoA(kModule, 0, size, info.data())) info.clear();
  return info;
}

// Looks in this one string table only; strings stored under another language or code page give
// "(none)", which matches no expected value. The found pointer leads into info, so the text is
// copied out.
std::string StringValue(std::vector<char>& info, const char* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(), &value, &length) || length == 0) return "(none)";
  return static_cast<const char*>(value);
}

TEST(VersionResource, CarriesTheProjectVersion) {
  std::vector<char> info = VersionInfo();
  ASSERT_FALSE(info.empty()) << "no version resource in " << kModule;

  void* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &fixed, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto& numbers = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(numbers.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(numbers.dwFileType, static_cast<DWORD>(VFT_DLL));
  // Each 32-bit half packs two numbers. With 0x00010002 and 0x00030000 the result is "1.2.3"; the
  // fourth number, the low word of the second half, is left out.
  const std::string fileVersion = std::to_string(HIWORD(numbers.dwFileVersionMS)) + "." +
                                  std::to_string(LOWORD(numbers.dwFileVersionMS)) + "." +
                                  std::to_string(HIWORD(numbers.dwFileVersionLS));
  EXPECT_EQ(fileVersion, PROFILE_HANDLER_VERSION);
  // Comparing the raw halves covers all four numbers, the fourth included.
  EXPECT_EQ(numbers.dwProductVersionMS, numbers.dwFileVersionMS);
  EXPECT_EQ(numbers.dwProductVersionLS, numbers.dwFileVersionLS);

  EXPECT_EQ(StringValue(info, "FileVersion"), PROFILE_HANDLER_VERSION);
  EXPECT_EQ(StringValue(info, "ProductVersion"), PROFILE_HANDLER_VERSION);
  EXPECT_EQ(StringValue(info, "OriginalFilename"), "profile_handler.dll");
}

}  // namespace
