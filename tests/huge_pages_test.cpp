// Huge-page advice for ranges about to be written whole.
#include "platform/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

#if defined(__linux__)
// The VmFlags line of the mapping that holds `address`, from
// /proc/self/smaps; empty when there is none.
std::string VmFlagsAt(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}
#endif

TEST(AdviseHugePages, KeepsContentsAndTakesAnyRange) {
  const std::size_t size = 5 * kHugePage + 12345;
  std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(size)), &std::free);
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < size; ++i) block.get()[i] = static_cast<char>(i * 31);
  platform::AdviseHugePages(nullptr, size);
  platform::AdviseHugePages(block.get(), 0);
  platform::AdviseHugePages(block.get() + 1, kHugePage);  // no whole huge page inside
  platform::AdviseHugePages(block.get() + 3, size - 3);
  for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(block.get()[i], static_cast<char>(i * 31)) << i;
}

#if defined(__linux__)
TEST(AdviseHugePages, MarksOnlyTheWholeHugePagesInside) {
  // Mapped by the C library on its own, so the flags seen are this block's.
  const std::size_t size = 8 * kHugePage;
  std::unique_ptr<char, decltype(&std::free)> block(static_cast<char*>(std::malloc(size)), &std::free);
  ASSERT_NE(block, nullptr);
  const auto start = reinterpret_cast<std::uintptr_t>(block.get());
  char* firstWhole = reinterpret_cast<char*>((start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1});
  if (VmFlagsAt(firstWhole).empty()) GTEST_SKIP() << "no /proc/self/smaps";
  if (VmFlagsAt(firstWhole).find(" hg") != std::string::npos) GTEST_SKIP() << "advised already";
  platform::AdviseHugePages(block.get(), size);
  std::memset(block.get(), 1, size);
  EXPECT_NE(VmFlagsAt(firstWhole).find(" hg"), std::string::npos);
  EXPECT_NE(VmFlagsAt(firstWhole + 4 * kHugePage).find(" hg"), std::string::npos);
  if (firstWhole != block.get()) {
    // The part before the first whole huge page keeps its small pages.
    EXPECT_EQ(VmFlagsAt(block.get()).find(" hg"), std::string::npos);
  }
}
#endif

}  // namespace
