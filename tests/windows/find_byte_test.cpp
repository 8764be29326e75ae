// platform::FindByte, the DLL's memchr: the first match at every length
// and place, bytes with the high bit set, and no read outside the bytes
// given (they end against a page the process may not read).
// platform::StringLength, its strnlen: the first NUL or the limit at every
// length, place and alignment, and no fault when the bytes end against
// such a page, behind the limit or behind the NUL.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/find_byte_windows.h"

namespace {

// `length` bytes that end where a page without access begins (and begin
// where one ends when they fill whole pages), so that reading a byte
// behind them faults.
class GuardedBytes {
 public:
  static constexpr std::size_t kPage = 4096;
  explicit GuardedBytes(std::size_t length) : length_(length) {
    const std::size_t inner = (length + kPage - 1) / kPage * kPage;
    base_ = static_cast<char*>(::VirtualAlloc(nullptr, inner + 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    ::VirtualProtect(base_, kPage, PAGE_NOACCESS, &old);
    ::VirtualProtect(base_ + kPage + inner, kPage, PAGE_NOACCESS, &old);
    data_ = base_ + kPage + inner - length;
    std::memset(data_, 'a', length);
  }
  ~GuardedBytes() { ::VirtualFree(base_, 0, MEM_RELEASE); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  char* data() const { return data_; }
  std::size_t length() const { return length_; }

 private:
  std::size_t length_;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

TEST(FindByteTest, FindsTheFirstMatchAtEveryLengthAndPlace) {
  for (std::size_t length = 0; length <= 200; ++length) {
    GuardedBytes bytes(length);
    EXPECT_EQ(platform::FindByte(bytes.data(), '[', length), nullptr) << "length " << length;
    for (std::size_t at = 0; at < length; ++at) {
      bytes.data()[at] = '[';
      if (at + 1 < length) bytes.data()[length - 1] = '[';  // a later match does not count
      EXPECT_EQ(platform::FindByte(bytes.data(), '[', length), bytes.data() + at) << "length " << length << " at " << at;
      std::memset(bytes.data(), 'a', length);
    }
  }
}

TEST(FindByteTest, TakesTheValueAsAnUnsignedChar) {
  GuardedBytes bytes(100);
  bytes.data()[70] = static_cast<char>(0xFF);
  bytes.data()[90] = static_cast<char>(0x80);
  EXPECT_EQ(platform::FindByte(bytes.data(), 0xFF, bytes.length()), bytes.data() + 70);
  EXPECT_EQ(platform::FindByte(bytes.data(), -1, bytes.length()), bytes.data() + 70);
  EXPECT_EQ(platform::FindByte(bytes.data(), 0x180, bytes.length()), bytes.data() + 90);
  EXPECT_EQ(platform::FindByte(bytes.data(), 0, bytes.length()), nullptr);
}

TEST(FindByteTest, SearchesOnlyTheBytesGiven) {
  // A match just behind the bytes searched is not found.
  GuardedBytes bytes(1000);
  bytes.data()[999] = ';';
  for (std::size_t length : {0u, 15u, 16u, 17u, 63u, 64u, 65u, 999u}) {
    EXPECT_EQ(platform::FindByte(bytes.data(), ';', length), nullptr) << "length " << length;
  }
  EXPECT_EQ(platform::FindByte(bytes.data(), ';', 1000), bytes.data() + 999);
}

TEST(FindByteTest, MatchesMemchrOnLargeTexts) {
  const std::size_t length = std::size_t{3} << 20;
  GuardedBytes bytes(length);
  for (std::size_t at : {std::size_t{0}, std::size_t{12345}, length / 2 + 7, length - 1}) {
    bytes.data()[at] = '\n';
    EXPECT_EQ(platform::FindByte(bytes.data(), '\n', length), std::memchr(bytes.data(), '\n', length));
    bytes.data()[at] = 'a';
  }
}

TEST(StringLengthTest, StopsAtTheFirstNulOrTheLimit) {
  // The bytes end against a page without access, so their start takes
  // every alignment as the length grows; a limit past them is only safe,
  // as with strnlen, when a NUL comes first.
  for (std::size_t length = 0; length <= 100; ++length) {
    GuardedBytes bytes(length);
    for (std::size_t limit = 0; limit <= length; ++limit) {
      EXPECT_EQ(platform::StringLength(bytes.data(), limit), limit) << "length " << length << " limit " << limit;
    }
    for (std::size_t at = 0; at < length; ++at) {
      bytes.data()[at] = '\0';
      if (at + 1 < length) bytes.data()[length - 1] = '\0';  // a later NUL does not count
      for (std::size_t limit : {at, at + 1, length, std::size_t{4096}}) {
        EXPECT_EQ(platform::StringLength(bytes.data(), limit), std::min(at, limit))
            << "length " << length << " NUL at " << at << " limit " << limit;
      }
      std::memset(bytes.data(), 'a', length);
    }
  }
}

}  // namespace
