// The C runtime calls of the Windows module that go elsewhere than to the
// msvcrt.dll it imports: the DLL is linked with -Wl,--wrap for memchr,
// strnlen, memcpy, memmove, malloc, calloc, realloc and free
// (cmake/windows_module.cmake), so that the module's calls of these, and
// those of the static libraries linked into it (libstdc++'s operator new,
// OpenSSL), come here.
//
// memchr is platform::FindByte and strnlen platform::StringLength; memcpy
// and memmove of up to 64 bytes are platform::CopyShortBytes, longer ones
// the C runtime's memmove. Blocks of LargeBlocks::kMinimumSize and more
// come from LargeBlocks, which keeps them for the next load instead of
// giving each load fresh pages to fault in; realloc grows them in place
// within their capacity and moves a heap block that grows that large into
// one. Smaller blocks, and any pointer
// that is not such a block (memory that msvcrt.dll itself allocated among
// them), are the C runtime's.
#ifdef _WIN32

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/copy_bytes_windows.h"
#include "platform/find_byte_windows.h"
#include "platform/large_blocks_windows.h"

namespace {
// Constant-initialized, so that allocations made before the DLL's
// constructors run find it ready.
constinit platform::LargeBlocks largeBlocks;
}  // namespace

extern "C" {

void* __real_memmove(void* to, const void* from, std::size_t length);
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);

void* __wrap_memchr(const void* data, int value, std::size_t length) {
  return const_cast<void*>(platform::FindByte(data, value, length));
}

std::size_t __wrap_strnlen(const char* text, std::size_t limit) { return platform::StringLength(text, limit); }

void* __wrap_memmove(void* to, const void* from, std::size_t length) {
  if (length > platform::kShortCopy) return __real_memmove(to, from, length);
  platform::CopyShortBytes(to, from, length);
  return to;
}

void* __wrap_memcpy(void* to, const void* from, std::size_t length) { return __wrap_memmove(to, from, length); }

void* __wrap_malloc(std::size_t size) {
  if (size >= platform::LargeBlocks::kMinimumSize) {
    if (void* block = largeBlocks.Allocate(size, false)) return block;
  }
  return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (count != 0 && size <= SIZE_MAX / count && count * size >= platform::LargeBlocks::kMinimumSize) {
    if (void* block = largeBlocks.Allocate(count * size, true)) return block;
  }
  return __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
  if (block == nullptr) return __wrap_malloc(size);
  const std::size_t held = largeBlocks.SizeOf(block);
  if (held == 0) {
    if (size < platform::LargeBlocks::kMinimumSize) return __real_realloc(block, size);
    // A heap block that grows to a large one moves into one, so that a
    // buffer grown by doubling ends in blocks kept for the next load.
    void* moved = largeBlocks.Allocate(size, false);
    if (moved == nullptr) return __real_realloc(block, size);
    const std::size_t old = _msize(block);
    std::memcpy(moved, block, old < size ? old : size);
    __real_free(block);
    return moved;
  }
  if (size == 0) {
    largeBlocks.Release(block);
    return nullptr;
  }
  if (largeBlocks.Resize(block, size)) return block;
  void* moved = __wrap_malloc(size);
  if (moved == nullptr) return nullptr;  // the old block stays, as realloc leaves it
  std::memcpy(moved, block, held < size ? held : size);
  largeBlocks.Release(block);
  return moved;
}

void __wrap_free(void* block) {
  if (!largeBlocks.Release(block)) __real_free(block);
}

}  // extern "C"

#endif  // _WIN32
