// platform::LargeBlocks: blocks given out, resized within their capacity,
// taken back and given out again (zeroed when asked), the limit of what is
// kept, pointers that are not
// its blocks, the kept blocks given back to the system on destruction,
// and concurrent use.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/large_blocks_windows.h"

namespace {

using platform::LargeBlocks;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// True for a size of 0; otherwise stops at the first byte that differs.
bool AllBytesAre(const void* block, std::size_t size, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// MEM_FREE means the reservation itself is gone, not just its memory decommitted. The answer holds
// only until something else reserves the range, so the tests ask right after the release. A failed
// query counts as not free.
bool IsFreeAddressSpace(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  return ::VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

TEST(LargeBlocksTest, GivesOutWritableAlignedBlocksAndTakesThemBack) {
  LargeBlocks blocks;
  // The odd 5 bytes show that SizeOf reports the size asked for, not the rounded capacity.
  const std::size_t size = 3 * kMiB + 5;
  void* block = blocks.Allocate(size, false);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(LargeBlocks::MayBeBlock(block));
  EXPECT_EQ(blocks.SizeOf(block), size);
  std::memset(block, 0x5A, size);
  EXPECT_TRUE(blocks.Release(block));
  EXPECT_EQ(blocks.SizeOf(block), 0u);
  EXPECT_FALSE(blocks.Release(block)) << "a second release of one block";
}

TEST(LargeBlocksTest, RefusesPointersThatAreNotItsBlocks) {
  LargeBlocks blocks;
  void* heap = std::malloc(2 * kMiB);
  void* elsewhere = ::VirtualAlloc(nullptr, 2 * kMiB, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  void* block = blocks.Allocate(2 * kMiB, false);
  // The last pointer lies 16 bytes inside a real block: only the address that Allocate returned
  // identifies a block. The one from VirtualAlloc shows that coming straight from the system is
  // not enough either.
  void* const others[] = {nullptr, heap, elsewhere, static_cast<char*>(block) + 16};
  for (void* pointer : others) {
    EXPECT_FALSE(blocks.Release(pointer));
    EXPECT_EQ(blocks.SizeOf(pointer), 0u);
  }
  // The refused calls must leave the real block given out, so it can still be released.
  EXPECT_TRUE(blocks.Release(block));
  std::free(heap);
  ::VirtualFree(elsewhere, 0, MEM_RELEASE);
}

TEST(LargeBlocksTest, GivesAKeptBlockAgainZeroedWhenAsked) {
  LargeBlocks blocks;
  void* first = blocks.Allocate(4 * kMiB, false);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xEE, 4 * kMiB);
  ASSERT_TRUE(blocks.Release(first));
  // At least, not exactly, because what is kept may be counted by capacity, which can be larger
  // than the request.
  EXPECT_GE(blocks.KeptBytes(), 4 * kMiB);

  void* zeroed = blocks.Allocate(4 * kMiB - 100, true);
  EXPECT_EQ(zeroed, first) << "the kept block is reused";
  // The whole block leaves the kept ones, even though the request was 100 bytes smaller.
  EXPECT_EQ(blocks.KeptBytes(), 0u);
  EXPECT_TRUE(AllBytesAre(zeroed, 4 * kMiB - 100, 0));
  std::memset(zeroed, 0xEE, 4 * kMiB - 100);
  ASSERT_TRUE(blocks.Release(zeroed));

  // The 4 MiB block serves a 3 MiB request, being less than twice its size, and SizeOf then
  // follows the new request.
  void* plain = blocks.Allocate(3 * kMiB, false);
  EXPECT_EQ(plain, first);
  EXPECT_EQ(blocks.SizeOf(plain), 3 * kMiB);
  EXPECT_TRUE(blocks.Release(plain));
}

TEST(LargeBlocksTest, ResizesWithinTheCapacityOnly) {
  LargeBlocks blocks;
  void* block = blocks.Allocate(2 * kMiB + 100, false);  // capacity: whole 64 KB steps
  ASSERT_NE(block, nullptr);
  // 2 MiB + 100 rounds up to 2 MiB + 65536, so this resize fills the capacity exactly and one byte
  // more is refused.
  EXPECT_TRUE(blocks.Resize(block, 2 * kMiB + 64 * 1024));
  EXPECT_EQ(blocks.SizeOf(block), 2 * kMiB + 64 * 1024);
  EXPECT_FALSE(blocks.Resize(block, 2 * kMiB + 64 * 1024 + 1));
  EXPECT_FALSE(blocks.Resize(block, 0));
  // Shrinking changes only the recorded size; the block stays large and is released as before.
  EXPECT_TRUE(blocks.Resize(block, 10));
  EXPECT_EQ(blocks.SizeOf(block), 10u);
  ASSERT_TRUE(blocks.Release(block));
  EXPECT_FALSE(blocks.Resize(block, 10)) << "a kept block is not given out";
  void* heap = std::malloc(10);
  EXPECT_FALSE(blocks.Resize(heap, 5));
  std::free(heap);
}

TEST(LargeBlocksTest, KeepsALargeBlockFromASmallRequest) {
  LargeBlocks blocks;
  void* large = blocks.Allocate(10 * kMiB, false);
  ASSERT_TRUE(blocks.Release(large));
  void* small = blocks.Allocate(2 * kMiB, false);
  EXPECT_NE(small, large) << "a kept block more than twice the size is left for a larger request";
  // 10 MiB is five times the 2 MiB request above but only 1.25 times this one, so now the kept
  // block is taken.
  void* again = blocks.Allocate(8 * kMiB, false);
  EXPECT_EQ(again, large);
  EXPECT_TRUE(blocks.Release(small));
  EXPECT_TRUE(blocks.Release(again));
}

TEST(LargeBlocksTest, GivesBackWhatWouldExceedTheLimit) {
  LargeBlocks blocks(3 * kMiB);
  void* a = blocks.Allocate(2 * kMiB, false);
  void* b = blocks.Allocate(2 * kMiB, false);
  ASSERT_TRUE(blocks.Release(a));
  // Keeping b as well would make 4 MiB against a limit of 3 MiB, so b goes back to the system
  // while a stays kept.
  ASSERT_TRUE(blocks.Release(b));
  EXPECT_EQ(blocks.KeptBytes(), 2 * kMiB);
  EXPECT_FALSE(IsFreeAddressSpace(a));
  EXPECT_TRUE(IsFreeAddressSpace(b));
  void* larger = blocks.Allocate(5 * kMiB, false);
  ASSERT_TRUE(blocks.Release(larger));
  EXPECT_TRUE(IsFreeAddressSpace(larger)) << "a block larger than the limit is never kept";
}

// A block still given out outlives its LargeBlocks, and the caller then has to free it.
// VirtualFree with MEM_RELEASE takes only the base of a reservation, so this relies on blocks
// starting there.
TEST(LargeBlocksTest, DestructionGivesKeptBlocksBackAndKeepsThoseGivenOut) {
  void* kept = nullptr;
  void* givenOut = nullptr;
  {
    LargeBlocks blocks;
    kept = blocks.Allocate(2 * kMiB, false);
    givenOut = blocks.Allocate(2 * kMiB, false);
    ASSERT_TRUE(blocks.Release(kept));
  }
  EXPECT_TRUE(IsFreeAddressSpace(kept));
  EXPECT_FALSE(IsFreeAddressSpace(givenOut));
  ::VirtualFree(givenOut, 0, MEM_RELEASE);
}

TEST(LargeBlocksTest, RefusesWhenEverySlotIsGivenOut) {
  LargeBlocks blocks;
  std::vector<void*> given;
  // The loop ends at the first null, and the cap of 1000 ends it if no refusal ever comes. No
  // block is released meanwhile, so each one holds its slot.
  for (void* block; (block = blocks.Allocate(kMiB, false)) != nullptr && given.size() < 1000;) given.push_back(block);
  EXPECT_GE(given.size(), 8u);
  EXPECT_LT(given.size(), 1000u) << "the slots are bounded";
  for (void* block : given) EXPECT_TRUE(blocks.Release(block));
}

TEST(LargeBlocksTest, ThreadsShareBlocksWithoutMixingThem) {
  LargeBlocks blocks;
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so the counts
  // need no lock.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        // Sizes cycle through 1, 2 and 3 MiB, shifted by thread: thread 0 starts at 1 MiB and
        // thread 1 at 2 MiB. Blocks one thread released can so be given to another.
        const std::size_t size = (1 + (round + t) % 3) * kMiB;
        auto* block = static_cast<unsigned char*>(blocks.Allocate(size, round % 2 == 0));
        // Null is an allowed answer while the threads compete for slots, so the round is skipped
        // and not counted as a failure.
        if (block == nullptr) continue;
        // Even rounds ask for zeroed memory. A reused block holds some thread's mark, 1 to 4, so a
        // missed clearing shows.
        if (round % 2 == 0 && !AllBytesAre(block, size, 0)) ++failures[t];
        std::memset(block, t + 1, size);
        ::Sleep(0);
        // The Sleep(0) before this lets other threads run; had two of them been given the same
        // block, one would find the other's mark here.
        if (!AllBytesAre(block, size, static_cast<unsigned char>(t + 1)) || !blocks.Release(block)) ++failures[t];
      }
    });
  }
  // All threads must be joined before the counts are read and before blocks, which they use by
  // reference, is destroyed.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
