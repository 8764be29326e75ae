// platform::CopyShortBytes, the DLL's memcpy and memmove of up to 64
// bytes: every length, forward and backward overlaps, and no byte read or
// written outside the two ranges (they end against a page the process may
// not touch).
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/copy_bytes_windows.h"

namespace {

using platform::CopyShortBytes;
using platform::kShortCopy;

// One page of bytes followed by a page without access.
class GuardedPage {
 public:
  static constexpr std::size_t kPage = 4096;
  GuardedPage() {
    base_ = static_cast<unsigned char*>(::VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    ::VirtualProtect(base_ + kPage, kPage, PAGE_NOACCESS, &old);
  }
  ~GuardedPage() { ::VirtualFree(base_, 0, MEM_RELEASE); }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;
  unsigned char* end() const { return base_ + kPage; }  // the first byte without access

 private:
  unsigned char* base_ = nullptr;
};

void Fill(unsigned char* bytes, std::size_t count, unsigned char seed) {
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 13);
}

TEST(CopyBytesTest, CopiesEveryLengthUpToTheEndOfBothRanges) {
  GuardedPage source;
  GuardedPage target;
  for (std::size_t length = 0; length <= kShortCopy; ++length) {
    unsigned char* from = source.end() - length;
    unsigned char* to = target.end() - length;
    Fill(from, length, 1);
    std::memset(target.end() - 200, 0xAA, 200);
    CopyShortBytes(to, from, length);
    EXPECT_EQ(std::memcmp(to, from, length), 0) << "length " << length;
    for (unsigned char* before = target.end() - 200; before < to; ++before) {
      ASSERT_EQ(*before, 0xAA) << "length " << length << ": a byte before the target was written";
    }
  }
}

TEST(CopyBytesTest, OverlappingRangesCopyAsMemmoveDoes) {
  for (std::size_t length = 0; length <= kShortCopy; ++length) {
    for (std::ptrdiff_t shift : {-17, -8, -3, -1, 1, 2, 5, 16, 33}) {
      unsigned char buffer[3 * kShortCopy];
      unsigned char expected[3 * kShortCopy];
      Fill(buffer, sizeof buffer, 7);
      std::memcpy(expected, buffer, sizeof buffer);
      unsigned char* from = buffer + kShortCopy;
      std::vector<unsigned char> copy(from, from + length);
      std::memcpy(expected + kShortCopy + shift, copy.data(), length);
      CopyShortBytes(from + shift, from, length);
      EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0) << "length " << length << " shift " << shift;
    }
  }
}

}  // namespace
