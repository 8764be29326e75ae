// Blocks of a megabyte and more for the Windows module, straight from
// VirtualAlloc, kept committed after release (up to a limit) and handed out
// again.
//
// A profile's text copy and its index take a few blocks of several
// megabytes each on every load, and the system heap gives each of them
// fresh pages that fault in 4 KB at a time and are unmapped again when the
// handler goes; loading again takes the same faults. Blocks kept here are
// already faulted in, so the next load of a text of similar size writes
// into memory it already has. This is what the C library's heap does for
// the Linux module by keeping freed memory at the top of its heap.
//
// Thread-safe. A block given out is aligned to the system's allocation
// granularity (64 KB), so that a pointer that is not so aligned is known
// not to be one without taking the lock.
#ifndef PROFILE_HANDLER_PLATFORM_LARGE_BLOCKS_WINDOWS_H_
#define PROFILE_HANDLER_PLATFORM_LARGE_BLOCKS_WINDOWS_H_

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace platform {

class LargeBlocks {
 public:
  // Requests smaller than this are the heap's.
  static constexpr std::size_t kMinimumSize = std::size_t{1} << 20;
  // Released blocks are kept while they hold no more than this together;
  // a block that would exceed it is given back to the system.
  static constexpr std::size_t kDefaultKeptBytes = std::size_t{64} << 20;

  constexpr explicit LargeBlocks(std::size_t keptBytesLimit = kDefaultKeptBytes) : keptBytesLimit_(keptBytesLimit) {}
  // Gives the kept blocks back to the system. Blocks still given out stay
  // known, so that a later Release of one still succeeds.
  ~LargeBlocks();
  LargeBlocks(const LargeBlocks&) = delete;
  LargeBlocks& operator=(const LargeBlocks&) = delete;

  // A block of at least `size` bytes (size >= kMinimumSize), zeroed when
  // `zeroed` is true; null when the system has no memory for it or too
  // many blocks are given out, in which case the caller uses the heap.
  void* Allocate(std::size_t size, bool zeroed);
  // Takes back a block from Allocate and returns true; returns false,
  // doing nothing, for any other pointer (null included).
  bool Release(void* block);
  // Makes `size` (non-zero) the bytes asked for of a block given out and
  // returns true when its capacity holds them; returns false, doing
  // nothing, otherwise.
  bool Resize(void* block, std::size_t size);
  // The bytes asked for when `block` was given out (or last resized), or
  // 0 when it is not a block given out here.
  std::size_t SizeOf(const void* block);
  // What is kept for reuse now, in bytes.
  std::size_t KeptBytes();

  static bool MayBeBlock(const void* pointer) {
    return pointer != nullptr && (reinterpret_cast<std::uintptr_t>(pointer) & (kGranularity - 1)) == 0;
  }

 private:
  static constexpr std::size_t kGranularity = 64 * 1024;
  static constexpr int kSlots = 64;

  struct Slot {
    void* address = nullptr;   // null: free, or taken by an Allocate still reserving (size != 0)
    std::size_t capacity = 0;  // committed bytes
    std::size_t size = 0;      // bytes asked for; 0 while kept
  };

  Slot* Find(const void* block);

  SRWLOCK lock_ = SRWLOCK_INIT;
  Slot slots_[kSlots] = {};
  std::size_t keptBytes_ = 0;
  std::size_t keptBytesLimit_;
};

}  // namespace platform

#endif  // _WIN32

#endif  // PROFILE_HANDLER_PLATFORM_LARGE_BLOCKS_WINDOWS_H_
