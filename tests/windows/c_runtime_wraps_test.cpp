// The C runtime calls as the DLL links them (platform/c_runtime_wraps_windows.cpp,
// this program linked with the same -Wl,--wrap options): large requests
// get large blocks, kept and given again, calloc's zeroed; realloc moves
// heap blocks that grow large into large blocks and grows large blocks in
// place within their capacity, keeping the bytes; memmove and memcpy copy
// short and long ranges; memchr finds bytes; strnlen measures strings.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/large_blocks_windows.h"

namespace {

using platform::LargeBlocks;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Sizes the compiler cannot see through, so that it keeps every call.
std::size_t Opaque(std::size_t size) {
  // Reading the volatile forces a load at run time, so the size is no longer a constant the
  // optimizer can use to fold an allocation or drop a malloc and free pair.
  volatile std::size_t held = size;
  return held;
}

// The pattern is i * 7 + 1 modulo 256: byte 0 is 1, byte 1 is 8, byte 36 is 253 and byte 37 wraps
// to 4. As 7 is odd it repeats only every 256 bytes, so bytes that land a few places off do not
// pass Filled.
void Fill(void* block, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
}

// Checks a prefix only, so size must not exceed what was filled and kept; bytes gained by growing
// a block are indeterminate. A size of 0 is true.
bool Filled(const void* block, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(i * 7 + 1)) return false;
  }
  return true;
}

TEST(CRuntimeWrapsTest, LargeRequestsGetLargeBlocksKeptForTheNext) {
  void* first = std::malloc(Opaque(3 * kMiB));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(LargeBlocks::MayBeBlock(first));
  // Dirties the block, so that a calloc which gets it again and skips the clearing is caught
  // below.
  Fill(first, 3 * kMiB);
  std::free(first);

  auto* zeroed = static_cast<unsigned char*>(std::calloc(Opaque(3 * kMiB), 1));
  EXPECT_EQ(zeroed, first) << "the kept block is given again";
  bool allZero = true;
  for (std::size_t i = 0; i < 3 * kMiB; ++i) allZero = allZero && zeroed[i] == 0;
  EXPECT_TRUE(allZero);
  std::free(zeroed);

  auto array = std::make_unique<char[]>(Opaque(3 * kMiB));
  EXPECT_EQ(static_cast<void*>(array.get()), first) << "operator new takes the C runtime's malloc";
}

TEST(CRuntimeWrapsTest, ReallocKeepsTheBytesWhereverTheBlockGoes) {
  void* fromNull = std::realloc(nullptr, Opaque(2 * kMiB));
  EXPECT_TRUE(LargeBlocks::MayBeBlock(fromNull)) << "realloc of null is malloc";
  std::free(fromNull);

  const std::size_t small = 1000;
  void* block = std::malloc(Opaque(small));
  ASSERT_NE(block, nullptr);
  Fill(block, small);
  // Only the 1000 bytes of the old heap block may be copied; the rest of the new block has no
  // defined content, which is why the check below stops at small.
  block = std::realloc(block, Opaque(2 * kMiB + 100));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(LargeBlocks::MayBeBlock(block)) << "a heap block grown large moves into a large block";
  EXPECT_TRUE(Filled(block, small));

  Fill(block, 2 * kMiB + 100);
  // With capacity in 64 KB steps, a request of 2 MiB + 100 has room up to at least 2 MiB + 65536,
  // so 900 more bytes need no move.
  void* inPlace = std::realloc(block, Opaque(2 * kMiB + 1000));
  EXPECT_EQ(inPlace, block) << "growth within the block's capacity stays in place";
  EXPECT_TRUE(Filled(inPlace, 2 * kMiB + 100));

  void* moved = std::realloc(inPlace, Opaque(5 * kMiB));
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(LargeBlocks::MayBeBlock(moved));
  EXPECT_TRUE(Filled(moved, 2 * kMiB + 100));

  // Where the shrunk block lands is left open; the first 1000 bytes must survive, and moved may no
  // longer be used.
  void* shrunk = std::realloc(moved, Opaque(small));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_TRUE(Filled(shrunk, small));
  std::free(shrunk);
}

TEST(CRuntimeWrapsTest, SmallBlocksStayTheHeaps) {
  void* small = std::malloc(Opaque(100));
  ASSERT_NE(small, nullptr);
  Fill(small, 100);
  small = std::realloc(small, Opaque(5000));
  ASSERT_NE(small, nullptr);
  EXPECT_TRUE(Filled(small, 100));
  std::free(small);
  std::free(nullptr);
}

TEST(CRuntimeWrapsTest, MemmoveAndMemcpyCopyShortAndLongRanges) {
  // 64 is the longest copy that counts as short and 65 the first long one; 0 must copy nothing.
  for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{40}, std::size_t{64}, std::size_t{65},
                             std::size_t{5000}}) {
    // The memcpy target starts at length + 16 and ends exactly at the buffer's end. The moves
    // reach only length + 5, so the memcpy ranges never overlap.
    std::vector<unsigned char> buffer(2 * length + 16);
    Fill(buffer.data(), length);
    std::memmove(buffer.data() + 5, buffer.data(), Opaque(length));  // overlapping, forward
    EXPECT_TRUE(Filled(buffer.data() + 5, length)) << "length " << length;
    // After the first move byte 5 holds 1 instead of 36, so for lengths above 5 this check fails
    // if the backward move does nothing.
    std::memmove(buffer.data(), buffer.data() + 5, Opaque(length));  // overlapping, backward
    EXPECT_TRUE(Filled(buffer.data(), length)) << "length " << length;
    std::memcpy(buffer.data() + length + 16, buffer.data(), Opaque(length));
    EXPECT_TRUE(Filled(buffer.data() + length + 16, length)) << "length " << length;
  }
}

TEST(CRuntimeWrapsTest, MemchrFindsTheFirstMatch) {
  char text[100];
  std::memset(text, 'a', sizeof text);
  text[77] = '[';
  text[90] = '[';
  EXPECT_EQ(std::memchr(text, '[', Opaque(sizeof text)), text + 77);
  // A limit of 77 covers indexes 0 to 76, so the match at 77 lies just outside.
  EXPECT_EQ(std::memchr(text, '[', Opaque(77)), nullptr);
}

TEST(CRuntimeWrapsTest, StrnlenGivesTheLengthOrTheLimit) {
  const char text[] = "Window.Language15";
  // The limit may pass the 18 bytes of the array because the NUL at index 17 ends the count first.
  EXPECT_EQ(strnlen(text, Opaque(256)), 17u);
  EXPECT_EQ(strnlen(text, Opaque(17)), 17u);
  EXPECT_EQ(strnlen(text + 3, Opaque(5)), 5u);
  EXPECT_EQ(strnlen(text, Opaque(0)), 0u);
}

}  // namespace
