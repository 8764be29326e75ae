#ifdef _WIN32

#include "platform/large_blocks_windows.h"

#include <cstring>

namespace platform {
namespace {

// Holds an SRWLOCK exclusively for a scope.
class Locked {
 public:
  explicit Locked(SRWLOCK* lock) : lock_(lock) { ::AcquireSRWLockExclusive(lock_); }
  ~Locked() { ::ReleaseSRWLockExclusive(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SRWLOCK* lock_;
};

}  // namespace

LargeBlocks::~LargeBlocks() {
  Locked locked(&lock_);
  for (Slot& slot : slots_) {
    if (slot.address != nullptr && slot.size == 0) {
      ::VirtualFree(slot.address, 0, MEM_RELEASE);
      slot = Slot();
    }
  }
  keptBytes_ = 0;
  keptBytesLimit_ = 0;  // releases after this give the blocks back
}

LargeBlocks::Slot* LargeBlocks::Find(const void* block) {
  for (Slot& slot : slots_) {
    if (slot.address == block && block != nullptr) return &slot;
  }
  return nullptr;
}

void* LargeBlocks::Allocate(std::size_t size, bool zeroed) {
  if (size == 0 || size > SIZE_MAX - kGranularity) return nullptr;
  const std::size_t capacity = (size + kGranularity - 1) & ~(kGranularity - 1);
  Slot* freeSlot = nullptr;
  void* kept = nullptr;
  {
    Locked locked(&lock_);
    // The smallest kept block that fits, unless it is more than twice the
    // size: a large block given to a small request would keep the next
    // large one from it.
    Slot* best = nullptr;
    for (Slot& slot : slots_) {
      if (slot.address == nullptr) {
        if (slot.size == 0 && freeSlot == nullptr) freeSlot = &slot;
      } else if (slot.size == 0 && slot.capacity >= capacity && slot.capacity / 2 <= capacity &&
                 (best == nullptr || slot.capacity < best->capacity)) {
        best = &slot;
      }
    }
    if (best != nullptr) {
      best->size = size;
      keptBytes_ -= best->capacity;
      kept = best->address;
    } else if (freeSlot != nullptr) {
      // Taken, with no block yet, while the system call runs.
      freeSlot->size = size;
    } else {
      return nullptr;
    }
  }
  if (kept != nullptr) {
    // A kept block has been written to; fresh pages come zeroed.
    if (zeroed) std::memset(kept, 0, size);
    return kept;
  }
  void* block = ::VirtualAlloc(nullptr, capacity, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  Locked locked(&lock_);
  *freeSlot = block == nullptr ? Slot() : Slot{block, capacity, size};
  return block;
}

bool LargeBlocks::Release(void* block) {
  if (!MayBeBlock(block)) return false;
  void* unkept = nullptr;
  {
    Locked locked(&lock_);
    Slot* slot = Find(block);
    if (slot == nullptr || slot->size == 0) return false;
    if (keptBytes_ + slot->capacity <= keptBytesLimit_) {
      slot->size = 0;
      keptBytes_ += slot->capacity;
      return true;
    }
    unkept = slot->address;
    *slot = Slot();
  }
  ::VirtualFree(unkept, 0, MEM_RELEASE);
  return true;
}

bool LargeBlocks::Resize(void* block, std::size_t size) {
  if (!MayBeBlock(block) || size == 0) return false;
  Locked locked(&lock_);
  Slot* slot = Find(block);
  if (slot == nullptr || slot->size == 0 || size > slot->capacity) return false;
  slot->size = size;
  return true;
}

std::size_t LargeBlocks::SizeOf(const void* block) {
  if (!MayBeBlock(block)) return 0;
  Locked locked(&lock_);
  const Slot* slot = Find(block);
  return slot == nullptr ? 0 : slot->size;
}

std::size_t LargeBlocks::KeptBytes() {
  Locked locked(&lock_);
  return keptBytes_;
}

}  // namespace platform

#endif  // _WIN32
