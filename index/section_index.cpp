#include "index/section_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/huge_pages.h"
#include "text/ascii.h"
#include "text/header_table.h"
#include "text/scanning.h"

namespace section_index {
namespace {

using text::TextView;

template <typename Word>
Word Load(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The word the hashes work in: the processor's own, since a 32-bit
// processor takes three multiplies and more for one of 64 bits.
using HashWord = text::RegisterWord;

// The 64-bit hash of a hashed word: a strong mix of its bits, whose high
// 32 bits choose slots and whose low bits the filters and tags take.
std::uint64_t Finish(HashWord x) {
  if constexpr (sizeof x == 8) {
    x ^= x >> 32;
    x *= static_cast<HashWord>(0xd6e8feb86659fd93u);
    x ^= x >> 32;
    return x;
  } else {
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    // The mixed bits choose slots; an odd multiple of them (a bijection)
    // gives the low bits.
    return std::uint64_t{x} << 32 | static_cast<std::uint32_t>(x * 0x9e3779b1u);
  }
}

// Hash of `size` bytes, a HashWord at a time, with one multiply per word
// and a strong mix at the end; the last word may overlap the one before,
// so every read has a fixed size. `read(at, Word{})` gives the Word at
// `at`; the reads together cover every byte. `seed`, a hash itself, is
// folded into a HashWord.
template <typename Read>
std::uint64_t HashWords(std::size_t size, std::uint64_t seed, Read&& read) {
  constexpr std::size_t kWord = sizeof(HashWord);
  constexpr HashWord kOdd = static_cast<HashWord>(0x9e3779b97f4a7c15u);
  const auto folded = static_cast<HashWord>(seed ^ (kWord < 8 ? seed >> 32 : 0));
  HashWord hash = (folded ^ static_cast<HashWord>(size)) * kOdd;
  if (size >= kWord) {
    for (std::size_t at = 0; at + kWord < size; at += kWord) hash = (hash ^ read(at, HashWord{})) * kOdd;
    hash = (hash ^ read(size - kWord, HashWord{})) * kOdd;
  } else if (kWord == 8 && size >= 4) {
    const std::uint64_t halves = std::uint64_t{read(0, std::uint32_t{})} << 32 | read(size - 4, std::uint32_t{});
    hash = (hash ^ static_cast<HashWord>(halves)) * kOdd;
  } else if (size > 0) {
    const auto byte = [&](std::size_t at) { return HashWord{read(at, std::uint8_t{})}; };
    hash = (hash ^ (byte(0) << 16 | byte(size / 2) << 8 | byte(size - 1))) * kOdd;
  }
  return Finish(hash);
}

// Hash of a lower-cased string.
std::uint64_t StringHash(std::string_view text, std::uint64_t seed) {
  return HashWords(text.size(), seed, [&](std::size_t at, auto word) { return Load<decltype(word)>(text.data() + at); });
}

// Longer copies go to the library, which moves more bytes at a time.
constexpr std::size_t kShortCopy = 128;

// Copies up to a bucket's worth of bytes without a library call: two
// fixed-size moves that may overlap cover any length of a size class, and
// neither reads or writes outside [0, size).
void CopyShort(char* to, const char* from, std::size_t size) {
  const auto pair = [&](auto word) {
    using Word = decltype(word);
    const Word head = Load<Word>(from);
    const Word tail = Load<Word>(from + size - sizeof(Word));
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + size - sizeof(Word), &tail, sizeof tail);
  };
  if (size >= 16) {
    for (std::size_t at = 0; at + 16 < size; at += 16) {
      std::memcpy(to + at, from + at, 16);
    }
    std::memcpy(to + size - 16, from + size - 16, 16);
  } else if (size >= 8) {
    pair(std::uint64_t{});
  } else if (size >= 4) {
    pair(std::uint32_t{});
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

// Copies `length` bytes of text to `to` cleaned as CleanRange cleans
// them; returns the cleaned length. Without a ';' cleaning only trims, so
// only the trimmed bytes are copied.
std::size_t CopyCleaned(char* to, const char* from, std::size_t length, bool hasSemicolon, bool stripQuotes) {
  if (!hasSemicolon) {
    const text::Range trimmed = text::TrimRange(from, length, stripQuotes);
    if (trimmed.length > kShortCopy) {
      std::memcpy(to, from + trimmed.begin, trimmed.length);
    } else {
      CopyShort(to, from + trimmed.begin, trimmed.length);
    }
    return trimmed.length;
  }
  std::memcpy(to, from, length);
  return text::CleanRange(to, length, true, stripQuotes);
}

// Equality of short strings without a library call: like HashWords, it
// compares fixed-size words that may overlap.
bool SameText(std::string_view a, std::string_view b) {
  const std::size_t size = a.size();
  if (size != b.size()) return false;
  const auto differ = [&](std::size_t at, auto word) {
    return Load<decltype(word)>(a.data() + at) != Load<decltype(word)>(b.data() + at);
  };
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 < size; at += 8) {
      if (differ(at, std::uint64_t{})) return false;
    }
    return !differ(size - 8, std::uint64_t{});
  }
  if (size >= 4) return !differ(0, std::uint32_t{}) && !differ(size - 4, std::uint32_t{});
  return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

// Maps a hash onto [0, size), size < 2^32, without a division.
std::size_t SlotOf(std::uint64_t hash, std::size_t size) {
  return static_cast<std::size_t>(((hash >> 32) * std::uint64_t{size}) >> 32);
}

std::size_t NextSlot(std::size_t slot, std::size_t size) { return slot + 1 == size ? 0 : slot + 1; }

// A record that finds a bucket full sets one of its eight filter bits
// there, chosen by bits 29 to 31 of its hash (slots take the high 32, the
// key filter the lowest, reaching bit 29 only in a list of more than 33
// million keys), and a search goes on behind a bucket only when the bit
// of its key is set: a missing key stops at its home bucket unless one of
// the few records that passed it shares that bit.
unsigned OverBit(std::uint64_t hash) { return 1u << ((hash >> 29) & 7); }

// Copies `length` bytes lower-cased and returns the hash StringHash(the
// copy, seed) gives, from the words as they are folded, so that the hash
// never waits for the folded bytes to be stored. `to` may be `from`:
// folding a byte twice changes nothing.
std::uint64_t LowerAndHash(char* to, const char* from, std::size_t length, std::uint64_t seed) {
  return HashWords(length, seed, [&](std::size_t at, auto word) {
    const auto folded = static_cast<decltype(word)>(text::FoldLowerWord(Load<decltype(word)>(from + at)));
    std::memcpy(to + at, &folded, sizeof folded);
    return folded;
  });
}

// Lower-cases `size` bytes in place, eight at a time where there are
// eight: the last word may overlap the one before, and folding a byte
// twice changes nothing.
void FoldLowerBytes(char* at, std::size_t size) {
  const auto fold = [&](std::size_t offset) {
    const std::uint64_t folded = text::FoldLowerWord(Load<std::uint64_t>(at + offset));
    std::memcpy(at + offset, &folded, sizeof folded);
  };
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) at[i] = text::FoldLower(at[i]);
    return;
  }
  for (std::size_t offset = 0; offset + 8 < size; offset += 8) fold(offset);
  fold(size - 8);
}

// A NUL-terminated query, lower-cased into a buffer and hashed; Take is
// false when it is too long to match.
struct Query {
  char buffer[kMaxNameLength];
  std::string_view lowered;
  std::uint64_t hash;

  bool Take(const char* name, std::uint64_t seed) {
    const std::size_t length = strnlen(name, kMaxNameLength + 1);
    if (length > kMaxNameLength) return false;
    hash = LowerAndHash(buffer, name, length, seed);
    lowered = std::string_view(buffer, length);
    return true;
  }
};

// A record: its list (3 bytes, low first), key length (1), value length
// (1), then the key and the value. A value of kLongValue characters or
// more, which only the arena holds, has the length byte kLongValue and its
// length in two bytes (low first) between key and value, so that one byte
// holds the length of every value a bucket can take. In a bucket, a record
// too long for it is a stub: the length byte kStub and the arena offset of
// the whole record (4 bytes) in place of key and value.
constexpr std::size_t kRecordHeader = 5;
// List numbers below kNoList and the filler's (section_index_update.inc).
constexpr std::uint32_t kMaxLists = (1u << 24) - 2;
constexpr std::uint32_t kLongValue = 0xFE;  // and every longer value
constexpr std::size_t kLongValueLength = 2;
constexpr std::uint32_t kStub = 0xFF;
constexpr std::size_t kStubSize = kRecordHeader + 4;
// A bucket: bytes used by records (1), a filter of the records that
// passed it full (1, see OverBit), then records.
constexpr std::size_t kBucketSize = 128;
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kBucketHeader = 2;
constexpr std::size_t kBucketRoom = kBucketSize - kBucketHeader;
// Locations with this bit are arena offsets, others bucket table offsets.
constexpr std::uint32_t kInArena = 0x80000000u;
// No location; no arena offset reaches it.
constexpr std::uint32_t kUnfiled = 0xFFFFFFFFu;
// Headers an update may append behind a build's without moving its entry
// and list records.
constexpr std::size_t kAppendedHeaders = 1024;

void PutBytes(char* at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) at[i] = static_cast<char>(value >> (8 * i));
}
std::uint32_t Byte(const char* at, int index) { return static_cast<unsigned char>(at[index]); }
std::uint32_t RecordList(const char* at) { return Byte(at, 0) | Byte(at, 1) << 8 | Byte(at, 2) << 16; }
std::size_t RecordKeyLength(const char* at) { return Byte(at, 3); }
bool IsStub(const char* at) { return Byte(at, 4) == kStub; }
// The bytes between key and value of a record whose value has
// `valueLength` characters, or at most that many.
std::size_t ValueLengthBytes(std::size_t valueLength) { return valueLength >= kLongValue ? kLongValueLength : 0; }
std::uint32_t RecordValueLength(const char* at) {
  const std::uint32_t length = Byte(at, 4);
  if (length != kLongValue) return length;
  const char* bytes = at + kRecordHeader + RecordKeyLength(at);
  return Byte(bytes, 0) | Byte(bytes, 1) << 8;
}
std::string_view RecordValue(const char* at) {
  const bool longForm = Byte(at, 4) == kLongValue;
  return {at + kRecordHeader + RecordKeyLength(at) + (longForm ? kLongValueLength : 0), RecordValueLength(at)};
}
void PutLead(char* at, std::uint32_t list, std::size_t keyLength, std::uint32_t lengthByte) {
  if constexpr (std::endian::native == std::endian::little) {
    // Two stores instead of five.
    const std::uint32_t lead = list | static_cast<std::uint32_t>(keyLength) << 24;
    std::memcpy(at, &lead, sizeof lead);
  } else {
    PutBytes(at, list, 3);
    at[3] = static_cast<char>(keyLength);
  }
  at[4] = static_cast<char>(lengthByte);
}
// The header of a record whose value stands behind the key, or behind
// the key and its two length bytes when the value is long or `longForm`
// (a value that cleaning made short, copied where a long one goes).
void PutHeader(char* at, std::uint32_t list, std::size_t keyLength, std::uint32_t valueLength,
               bool longForm = false) {
  if (longForm || valueLength >= kLongValue) {
    PutLead(at, list, keyLength, kLongValue);
    PutBytes(at + kRecordHeader + keyLength, valueLength, 2);
  } else {
    PutLead(at, list, keyLength, valueLength);
  }
}
void PutStub(char* at, std::uint32_t list, std::size_t keyLength, std::uint32_t arenaOffset) {
  PutLead(at, list, keyLength, kStub);
  PutBytes(at + kRecordHeader, arenaOffset, 4);
}
// The arena offset a stub points to.
std::uint32_t StubTarget(const char* at) {
  const char* offset = at + kRecordHeader;
  return Byte(offset, 0) | Byte(offset, 1) << 8 | Byte(offset, 2) << 16 | Byte(offset, 3) << 24;
}
std::size_t RecordSize(const char* at) {
  if (IsStub(at)) return kStubSize;
  const std::string_view value = RecordValue(at);
  return static_cast<std::size_t>(value.data() - at) + value.size();
}

// What the index of a text can need, from one pass over its lines: every
// key line the index reads lies within one of them, and so does every
// header's name.
// A line's records are bounded from its length: the reader cuts a line
// into pieces of at most kKeyLineLimit characters, each piece is at most
// one record of a header and at most the piece's bytes, and a bucket
// holds a record of up to kBucketRoom bytes or else a stub for it. A line
// of one piece leaves out the spaces around its '=', which the reader
// trims, so that "key = value" is sized as tightly as "key=value".
struct IndexNeeds {
  std::size_t bytes = 0;  // at most the bytes the records take in buckets
  std::size_t large = 0;  // at most the records of more than half a bucket, which take one each
  std::size_t arena = 0;  // at most the bytes of the records too long for a bucket
  std::size_t names = 0;  // about the bytes the header names take in names_

  void AddRecords(std::size_t pieces, std::size_t recordBytes) {
    const std::size_t taken = std::min(pieces * kBucketRoom, recordBytes);
    bytes += taken;
    large += std::min(pieces, taken / (kBucketRoom / 2 + 1));
    if (recordBytes > kBucketRoom) arena += recordBytes;
  }

  // Adds the line [begin, end) of `data`, which is not empty and whose
  // first '=' is at `equals` (or `end`).
  void AddLine(const char* data, std::uint32_t begin, std::uint32_t end, std::uint32_t equals) {
    const std::size_t length = end - begin;
    const char first = data[begin];
    if (length >= text::kKeyLineLimit || first == '[' || first == ';') {
      AddRareLine(data, begin, end);
      return;
    }
    // The common line: one piece. The spaces around its '=', which the
    // reader trims from the key and the value, are left out (cutting a
    // comment off only shortens them further); the '=' stays counted, as
    // it was when the slack of Buckets() was chosen.
    const std::size_t kept = equals == end ? length : length - SpacesAround(data, begin, equals, end);
    AddRecords(1, kRecordHeader + ValueLengthBytes(length) + kept);
  }

  // A line of several pieces, or one that begins with '[' or ';'. Only
  // the part behind the first ']' of a line that begins with '[' can hold
  // keys (a header's, on its own line); such a line without a ']' ends a
  // body. A line that begins with ';' has an empty key, so its record
  // holds at most what stands behind its '='.
  void AddRareLine(const char* data, std::uint32_t begin, std::uint32_t end) {
    std::size_t length = end - begin;
    const char first = data[begin];
    if (first == '[') {
      // A '[' run's names are stored from behind its first '[', within
      // the line (a line that follows a NUL may hold a run too: then the
      // names grow past this).
      names += length - 1;
      const void* close = std::memchr(data + begin, ']', length);
      if (close == nullptr) return;
      begin = static_cast<std::uint32_t>(static_cast<const char*>(close) - data) + 1;
      length = end - begin;
      if (length == 0) return;
    }
    const std::size_t pieces = length / text::kKeyLineLimit + 1;
    if (pieces == 1 && data[begin] == ';') {
      const void* equals = std::memchr(data + begin, '=', length);
      const std::size_t value = equals == nullptr ? 0 : end - (static_cast<const char*>(equals) - data) - 1;
      AddRecords(1, kRecordHeader + ValueLengthBytes(value) + value);
      return;
    }
    AddRecords(pieces, pieces * (kRecordHeader + kLongValueLength) + length);
  }

  static std::size_t SpacesAround(const char* data, std::uint32_t begin, std::uint32_t equals, std::uint32_t end) {
    std::uint32_t from = equals;
    std::uint32_t to = equals + 1;
    while (from > begin && data[from - 1] == ' ') --from;
    while (to < end && data[to] == ' ') ++to;
    return (equals - from) + (to - equals - 1);
  }

  // A table of this many buckets never gets crowded, and usually finds
  // room for every record.
  std::size_t Buckets() const { return std::max(bytes / kBucketRoom, large) * 6 / 5 + 1; }
};

IndexNeeds IndexNeedsOf(TextView text) {
  IndexNeeds needs;
  text::ForEachLine(text, [&](std::uint32_t begin, std::uint32_t end, std::uint32_t equals) {
    if (end != begin) needs.AddLine(text.data, begin, end, equals);  // CR LF has an empty line between
  });
  return needs;
}

}  // namespace

// Where each key's record is, in chunks so that growing never copies.
class SectionIndex::Locations {
 public:
  std::size_t Size() const { return size_; }
  void Append(std::uint32_t location) {
    if ((size_ & kMask) == 0) chunks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kMask + 1));
    chunks_.back()[size_ & kMask] = location;
    ++size_;
  }
  // Appends from[begin, end), a chunk's stretch at a time.
  void AppendRange(const Locations& from, std::size_t begin, std::size_t end) {
    while (begin < end) {
      if ((size_ & kMask) == 0) chunks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kMask + 1));
      const std::size_t count =
          std::min({end - begin, kMask + 1 - (size_ & kMask), kMask + 1 - (begin & kMask)});
      std::memcpy(&chunks_.back()[size_ & kMask], &from.chunks_[begin >> kBits][begin & kMask],
                  count * sizeof(std::uint32_t));
      size_ += count;
      begin += count;
    }
  }
  std::uint32_t& operator[](std::size_t index) { return chunks_[index >> kBits][index & kMask]; }
  std::uint32_t operator[](std::size_t index) const { return chunks_[index >> kBits][index & kMask]; }

 private:
  static constexpr std::size_t kBits = 14;
  static constexpr std::size_t kMask = (std::size_t{1} << kBits) - 1;
  std::vector<std::unique_ptr<std::uint32_t[]>> chunks_;
  std::size_t size_ = 0;
};

// The records that stay out of the buckets, one after the other. A record
// too long for a bucket is built in the room behind the last one and kept
// there, so it is written once; the room is neither zeroed nor copied
// through a buffer first.
class SectionIndex::Arena {
 public:
  Arena() = default;
  ~Arena() { std::free(data_); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  const char* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  void Reserve(std::size_t capacity) {
    if (capacity > capacity_) Resize(capacity);
    platform::AdviseHugePages(data_, capacity);
  }
  // Room for `count` bytes behind the last record, valid until the next
  // Room or Keep.
  char* Room(std::size_t count) {
    if (capacity_ - size_ < count) Resize(std::max(size_ + count, capacity_ * 2));
    return data_ + size_;
  }
  // Keeps the first `count` bytes of the room; returns their offset.
  // Throws std::bad_alloc when the offsets would pass 31 bits.
  std::uint32_t Keep(std::size_t count) {
    if (size_ + count >= kInArena - 1) throw std::bad_alloc();
    const auto offset = static_cast<std::uint32_t>(size_);
    size_ += count;
    return offset;
  }

 private:
  void Resize(std::size_t capacity) {
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Zeroed memory for the bucket table, aligned to a bucket. Lookups and
// the build reach random buckets all over the table, and huge pages spare
// them most address translation misses. On Linux a table of a huge page or
// more is therefore mapped on its own, aligned to huge pages and advised to
// use them before it is first touched: memory reused from the heap would
// keep the small pages it was first touched with. Only the huge pages the
// table fills are advised, since one it reached only in part would take
// all of its 2 MB; the rest keeps small pages. Pages no record reaches are
// never touched.
class ZeroedBlock {
 public:
  explicit ZeroedBlock(std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = std::size_t{1} << 21;
    if (size >= kHugePage) {
      mapped_ = size + kHugePage;  // room to align the start
      mapping_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapping_ == MAP_FAILED) throw std::bad_alloc();
      const auto aligned = (reinterpret_cast<std::uintptr_t>(mapping_) + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
      data_ = reinterpret_cast<char*>(aligned);
      madvise(data_, size & ~(kHugePage - 1), MADV_HUGEPAGE);
      return;
    }
#endif
    allocation_ = std::calloc(size + kBucketSize, 1);
    if (allocation_ == nullptr) throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(allocation_);
    data_ = reinterpret_cast<char*>((address + kBucketSize - 1) & ~std::uintptr_t{kBucketSize - 1});
  }
  ~ZeroedBlock() {
#if defined(__linux__)
    if (mapping_ != nullptr) munmap(mapping_, mapped_);
#endif
    std::free(allocation_);
  }
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;

  char* data() const { return data_; }

 private:
  void* allocation_ = nullptr;  // from calloc, or null
  void* mapping_ = nullptr;     // from mmap, or null
  std::size_t mapped_ = 0;
  char* data_ = nullptr;
};

struct SectionIndex::Record {
  std::uint32_t list;
  std::string_view key;
  std::string_view value;
};

// Buckets of kBucketSize (128) bytes, two cache lines fetched together,
// zeroed, probed linearly.
class SectionIndex::BucketTable {
 public:
  explicit BucketTable(std::size_t count) : count_(count), block_(Checked(count) * kBucketSize), data_(block_.data()) {}
  BucketTable(const BucketTable&) = delete;
  BucketTable& operator=(const BucketTable&) = delete;

  std::size_t Count() const { return count_; }
  std::size_t Capacity() const { return count_ * kBucketRoom; }
  const char* Bucket(std::size_t index) const { return data_ + index * kBucketSize; }
  // Starts fetching every cache line of a bucket at once.
  void Prefetch(std::size_t index) const {
    for (std::size_t line = 0; line < kBucketSize; line += kCacheLine) __builtin_prefetch(Bucket(index) + line);
  }
  const char* At(std::uint32_t offset) const { return data_ + offset; }
  bool Fits(std::size_t index, std::size_t size) const {
    return static_cast<unsigned char>(Bucket(index)[0]) + size <= kBucketRoom;
  }
  // Whether a record of `hash` may lie in a bucket behind this one.
  bool MayPass(std::size_t index, std::uint64_t hash) const { return (Bucket(index)[1] & OverBit(hash)) != 0; }

  // Puts a record of `size` (<= kBucketRoom) bytes and `hash` into the
  // first bucket from `first` on with room, marking the buckets passed;
  // returns its offset, or kInArena when no bucket has room. The buckets
  // from the record's home to `first` must be marked for it already.
  std::uint32_t Place(std::size_t first, const char* record, std::size_t size, std::uint64_t hash) {
    std::size_t index = first;
    for (std::size_t tried = 0; tried < count_; ++tried, index = NextSlot(index, count_)) {
      char* bucket = data_ + index * kBucketSize;
      const auto used = static_cast<unsigned char>(bucket[0]);
      if (used + size > kBucketRoom) {
        bucket[1] = static_cast<char>(bucket[1] | OverBit(hash));
        continue;
      }
      CopyShort(bucket + kBucketHeader + used, record, size);
      bucket[0] = static_cast<char>(used + size);
      used_ += size;
      return static_cast<std::uint32_t>(index * kBucketSize + kBucketHeader + used);
    }
    return kInArena;
  }
  // Records fill a bucket only to within their own size, so probes grow
  // long well before every byte is taken.
  bool Crowded() const { return used_ * 6 > Capacity() * 5; }

 private:
  static std::size_t Checked(std::size_t count) {
    if (count == 0 || count > (kInArena - 1) / kBucketSize) throw std::bad_alloc();
    return count;
  }

  std::size_t count_;
  ZeroedBlock block_;
  char* data_;
  std::size_t used_ = 0;
};

// The hashes of the keys of the list being read, as bits of a filter, so
// that a key which no earlier key of its list can equal is known without a
// walk over the buckets; a bit set by another key only costs the walk,
// which compares the keys. With 16 bits or more a key, the filter of a list
// of 100,000 keys takes 256 KB and stays in the caches, where a table of
// its hashes (2 MB) missed them once a key.
class KeyHashSet {
 public:
  // Adds `hash` for `list`; false when the list may already have it.
  bool Insert(std::uint64_t hash, std::uint32_t list) {
    if (list != list_) {
      Clear();
      list_ = list;
    }
    if ((hashes_.size() + 1) * kBitsPerKey > words_.size() * 64) Grow();
    const auto low = static_cast<std::uint32_t>(hash);
    hashes_.push_back(low);
    return Set(low);
  }

 private:
  static constexpr std::size_t kBitsPerKey = 16;

  // Sets the bit of `hash`; false when it was set.
  bool Set(std::uint32_t hash) {
    const std::size_t bit = hash & (words_.size() * 64 - 1);
    std::uint64_t& word = words_[bit / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    const bool wasSet = (word & mask) != 0;
    word |= mask;
    return !wasSet;
  }
  // Clears the bits of the list read before, in time of its length.
  void Clear() {
    if (hashes_.size() * 4 >= words_.size()) {
      std::fill(words_.begin(), words_.end(), 0);
    } else {
      for (const std::uint32_t hash : hashes_) words_[(hash & (words_.size() * 64 - 1)) / 64] = 0;
    }
    hashes_.clear();
  }
  // Twice the bits, set again from the list's hashes.
  void Grow() {
    words_.assign(std::max<std::size_t>(words_.size() * 2, 16), 0);
    for (const std::uint32_t hash : hashes_) Set(hash);
  }

  std::vector<std::uint64_t> words_;    // a power of two of them
  std::vector<std::uint32_t> hashes_;   // the low 32 bits of the list's hashes, to clear and grow
  std::uint32_t list_ = 0xFFFFFFFFu;    // no list
};

// Which key list was read from which body start. A header's own body is
// read only for the first header of its name, in text order; the headers
// of one run of '[' share a body, and those of later runs have later ones,
// so of the own bodies only the last read can be asked for again. A body
// read for a cut name (ListFor) lies ahead and is kept aside.
class BodyLists {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  enum Kind { kOwn, kAhead };

  // The list read from `body`, or kNone.
  std::uint32_t Find(std::uint32_t body) const {
    if (body == lastOwnBody_) return lastOwnList_;
    if (!aside_.empty()) {
      const auto found = aside_.find(body);
      if (found != aside_.end()) return found->second;
    }
    return kNone;
  }

  // Notes that `list` was read from `body`, which Find did not know.
  void Add(std::uint32_t body, std::uint32_t list, Kind kind) {
    if (kind == kOwn) {
      lastOwnBody_ = body;
      lastOwnList_ = list;
    } else {
      aside_.emplace(body, list);
    }
  }

 private:
  std::uint32_t lastOwnBody_ = kNone;  // no body starts there: the text ends before
  std::uint32_t lastOwnList_ = kNone;
  std::unordered_map<std::uint32_t, std::uint32_t> aside_;
};

// Fills a SectionIndex from the text, header by header.
class SectionIndex::Builder {
 public:
  Builder(SectionIndex& index, TextView text, const text::HeaderTable& headers)
      : index_(index), text_(text), headers_(headers) {}

  void Run() {
    const std::int32_t count = headers_.Count(text_);
    if (count <= 0) return;  // the placeholder entry alone
    // Sized from the text itself, so that the table need not grow.
    const IndexNeeds needs = IndexNeedsOf(text_);
    index_.buckets_ = std::make_unique<BucketTable>(needs.Buckets());
    // Reserved, not touched: the arena never moves while it fills, unless
    // repeated keys go there too.
    index_.arena_ = std::make_unique<Arena>();
    index_.arena_->Reserve(needs.arena);
    index_.locations_ = std::make_unique<Locations>();
    // Reserved, since a block that doubles leaves its old copies behind in
    // the heap (tiny sections at 15 MB: 3.43 times the file at a load's
    // peak without it, 3.25 with it).
    index_.names_.reserve(needs.names);
    // At most one key list per header; with room for the sections an
    // update appends, which would otherwise copy the records of every
    // header into a block twice as large (tiny sections at 15 MB: 2.5 to
    // 3 ms of an update that appends 100).
    index_.entries_.reserve(static_cast<std::size_t>(count) + kAppendedHeaders);
    platform::AdviseHugePages(index_.entries_.data(), count * sizeof(EntryRecord));
    index_.lists_.reserve(static_cast<std::size_t>(count) + kAppendedHeaders);
    platform::AdviseHugePages(index_.lists_.data(), count * sizeof(ListRecord));
    // Two thirds full at most: a probe settles most slots by their tag,
    // several to a cache line, and half full cost tiny sections a tenth of
    // the file more memory without a faster lookup.
    const std::size_t slots = static_cast<std::size_t>(count) * 3 / 2 + 1;
    index_.entrySlots_.reserve(slots);
    platform::AdviseHugePages(index_.entrySlots_.data(), slots * sizeof(EntrySlot));
    index_.entrySlots_.assign(slots, EntrySlot{});
    // The name of the next header is stored and hashed, and its slot
    // fetched, while the keys of the current one are read: in a text of
    // many small sections the slots are read at random from a table larger
    // than the caches.
    const auto nameAhead = [&](std::int32_t i) {
      HeaderName& name = ahead_[static_cast<std::size_t>(i) % kHeadersAhead];
      name = NameOf(i);
      const auto& slots = index_.entrySlots_;
      __builtin_prefetch(&slots[SlotOf(name.hash, slots.size())]);
    };
    for (std::int32_t i = 0; i < std::min<std::int32_t>(count, kHeadersAhead); ++i) nameAhead(i);
    for (std::int32_t i = 0; i < count; ++i) {
      const HeaderName header = ahead_[static_cast<std::size_t>(i) % kHeadersAhead];
      if (i + static_cast<std::int32_t>(kHeadersAhead) < count) nameAhead(i + kHeadersAhead);
      const std::string_view name(index_.names_.data() + header.nameOffset, header.length);
      // The entry stands before its list is read: a list names its keys'
      // section through the entry that read it.
      index_.entries_.push_back(EntryRecord{header.nameOffset, kNoList, header.length});
      EntrySlot& slot = EntrySlotFor(name, header.hash);
      const bool cut = header.wholeLength > kMaxNameLength;
      // Every header of a (cut) name gets the list of the first header
      // whose whole name it is: a cut name never is one. The first header
      // of a name finds that list, and its slot keeps it for the others.
      std::uint32_t list;
      if (slot.used) {
        list = slot.list;
      } else {
        if (!cut) {
          list = ListOfBody(text::BodyStart(text_, header.close), header.hash, BodyLists::kOwn);
        } else {
          list = ListFor(header.nameOffset, header.length, header.hash);
        }
        slot = EntrySlot{list, header.nameOffset, static_cast<std::uint16_t>(header.hash), header.length, true,
                         list != kNoList && index_.ListName(list) == name, cut};
      }
      index_.entries_.back().list = list;
    }
    FileQueued();
  }

 private:
  // A header's name as stored in names_, cut to kMaxNameLength.
  struct HeaderName {
    std::uint32_t close;        // the ']' of its run
    std::uint32_t wholeLength;  // before the cut
    std::uint32_t nameOffset;
    std::uint8_t length;
    std::uint64_t hash;  // StringHash(the cut name, 0)
  };

  // Headers whose names are stored and hashed, and whose slots are
  // fetched, ahead of the one whose keys are read.
  static constexpr std::int32_t kHeadersAhead = 4;
  HeaderName ahead_[kHeadersAhead];

  // The name of header `i`; called for the headers in text order. The
  // headers of a run of '[' share one ']' and one line, and their names
  // one stored copy.
  HeaderName NameOf(std::int32_t i) {
    const auto open = static_cast<std::uint32_t>(headers_.Position(text_, i));
    if (open != runNext_) {
      runOpen_ = open;
      runClose_ = open + 1 + text::HeaderNameLength(text_, open);
      runNames_ = StoreRunNames(open, runClose_);
    }
    runNext_ = open + 1;
    HeaderName name;
    name.close = runClose_;
    name.wholeLength = runClose_ - open - 1;
    name.length = static_cast<std::uint8_t>(std::min<std::uint32_t>(name.wholeLength, kMaxNameLength));
    name.nameOffset = runNames_ + (open - runOpen_);
    name.hash = StringHash(std::string_view(index_.names_.data() + name.nameOffset, name.length), 0);
    return name;
  }

  // Stores the lowered bytes behind the run's first '[' as far as any of
  // its names, cut to kMaxNameLength, reaches; returns their offset.
  std::uint32_t StoreRunNames(std::uint32_t open, std::uint32_t close) {
    std::uint32_t runLength = 1;
    while (open + runLength < close && text_.data[open + runLength] == '[') ++runLength;
    const std::uint32_t end = std::min<std::uint32_t>(close, open + runLength + kMaxNameLength);
    auto& names = index_.names_;
    const auto offset = static_cast<std::uint32_t>(names.size());
    names.insert(names.end(), text_.data + open + 1, text_.data + end);
    FoldLowerBytes(names.data() + offset, names.size() - offset);
    return offset;
  }

  // The key list of the first header whose whole name equals the cut one,
  // for the first header of the cut name: that header stands at or behind
  // it, since any before it would have the cut name too.
  std::uint32_t ListFor(std::uint32_t nameOffset, std::uint8_t length, std::uint64_t nameHash) {
    char name[kMaxNameLength + 1];
    if (length != 0) std::memcpy(name, index_.names_.data() + nameOffset, length);
    name[length] = '\0';
    const std::int64_t open = headers_.FindFirst(text_, name);
    if (open == text::kNotFound) return kNoList;
    return ListOfBody(text::BodyStart(text_, static_cast<std::uint32_t>(open) + 1 + length), nameHash,
                      BodyLists::kAhead);
  }

  // The key list read from `body`, read now for the last entry when no
  // header before used it; `nameHash` is StringHash(the entry's name, 0).
  std::uint32_t ListOfBody(std::uint32_t body, std::uint64_t nameHash, BodyLists::Kind kind) {
    std::uint32_t list = bodyLists_.Find(body);
    if (list == BodyLists::kNone) {
      list = static_cast<std::uint32_t>(index_.lists_.size());
      ReadKeyList(body, nameHash);
      bodyLists_.Add(body, list, kind);
    }
    return list;
  }

  // The slot of the first entry named `name`, or the empty slot where it
  // goes.
  EntrySlot& EntrySlotFor(std::string_view name, std::uint64_t hash) {
    auto& slots = index_.entrySlots_;
    std::size_t slot = SlotOf(hash, slots.size());
    while (slots[slot].used && !index_.EntrySlotHolds(slots[slot], name, hash)) {
      slot = NextSlot(slot, slots.size());
    }
    return slots[slot];
  }

  // Reads the keys of `body` as a new list of the last entry, whose name
  // has hash `nameHash`.
  void ReadKeyList(std::uint32_t body, std::uint64_t nameHash) {
    const auto list = static_cast<std::uint32_t>(index_.lists_.size());
    if (list == kMaxLists) throw std::bad_alloc();  // list numbers are 24 bits
    // Keys are filed in the order they are queued.
    const auto firstKey = static_cast<std::uint32_t>(queued_);
    index_.lists_.push_back(ListRecord{firstKey, static_cast<std::uint32_t>(index_.entries_.size() - 1)});
    text::KeyLineReader reader(text_, body);
    text::KeyLine line;
    while (reader.Next(line)) {
      // A record that fits a bucket before cleaning is built where it
      // waits to be filed; a longer one in the arena's room, where it stays
      // unless cleaning made it fit a bucket.
      const bool valueKept = line.hasEquals && line.valueLength < kValueBufferSize;
      const std::size_t rawValueLength = valueKept ? line.valueLength : 0;
      const std::size_t lengthBytes = ValueLengthBytes(rawValueLength);
      const std::size_t rawSize = kRecordHeader + line.keyLength + lengthBytes + rawValueLength;
      Pending& pending = NextPending();
      char* record = rawSize <= kBucketRoom ? pending.bytes : index_.arena_->Room(rawSize);
      char* key = record + kRecordHeader;
      // Keys are cut after cleaning, and folded as they are hashed: from
      // the text when cleaning only trims, else in place.
      const char* keyText = text_.data + line.begin;
      std::size_t keyLength;
      if (line.hasSemicolon) {
        keyLength = CopyCleaned(key, keyText, line.keyLength, true, false);
        keyText = key;
      } else {
        const text::Range trimmed = text::TrimRange(keyText, line.keyLength, false);
        keyText += trimmed.begin;
        keyLength = trimmed.length;
      }
      keyLength = std::min(keyLength, kMaxNameLength);
      const std::uint64_t keyHash = LowerAndHash(key, keyText, keyLength, nameHash);
      const std::size_t valueLength =
          valueKept ? CopyCleaned(key + keyLength + lengthBytes, text_.data + line.valueBegin, line.valueLength,
                                  line.hasSemicolon, true)
                    : 0;
      PutHeader(record, list, keyLength, static_cast<std::uint32_t>(valueLength), lengthBytes != 0);
      Queue(pending, record, list, std::string_view(key, keyLength), keyHash,
            kRecordHeader + keyLength + lengthBytes + valueLength);
    }
  }

  // A key waiting to be filed. Its bucket is random in a large table, so
  // it is fetched when the key is queued and used a few keys later.
  struct Pending {
    std::uint32_t list;
    std::uint64_t hash;
    std::uint32_t size;       // of `bytes`: the record, or a stub for it
    std::uint32_t wholeInArena;  // the whole record's location when `bytes` is a stub, else kUnfiled
    bool mayRepeat;           // whether an earlier key of the list may have the same name
    char bytes[kBucketRoom];
  };
  static constexpr std::size_t kAhead = 8;

  // The ring slot the next key waits in; the oldest key is filed first
  // when every slot is taken.
  Pending& NextPending() {
    if (queued_ - filed_ == kAhead) File(ring_[filed_++ % kAhead]);
    return ring_[queued_ % kAhead];
  }

  // Queues the record of `size` bytes at `record`, whose key has `hash`:
  // built in pending.bytes, or in the arena's room.
  void Queue(Pending& pending, const char* record, std::uint32_t list, std::string_view key, std::uint64_t hash,
             std::size_t size) {
    ++queued_;
    pending.list = list;
    pending.hash = hash;
    pending.mayRepeat = !seen_.Insert(pending.hash, list);
    if (size <= kBucketRoom) {
      // The arena's room for a record was more than a bucket's room, so
      // the copy can be of a fixed size.
      if (record != pending.bytes) std::memcpy(pending.bytes, record, kBucketRoom);
      pending.size = static_cast<std::uint32_t>(size);
      pending.wholeInArena = kUnfiled;
    } else {
      pending.wholeInArena = index_.arena_->Keep(size) | kInArena;
      PutStub(pending.bytes, list, key.size(), pending.wholeInArena & ~kInArena);
      pending.size = static_cast<std::uint32_t>(kStubSize);
    }
    index_.buckets_->Prefetch(SlotOf(pending.hash, index_.buckets_->Count()));
  }

  void FileQueued() {
    while (filed_ < queued_) File(ring_[filed_++ % kAhead]);
  }

  // Files a key in text order: in a bucket when it is the first of its
  // name in the list, else in the arena, where only enumeration finds it.
  void File(const Pending& pending) {
    const std::string_view key =
        pending.wholeInArena != kUnfiled
            ? index_.RecordAt(pending.wholeInArena).key
            : std::string_view(pending.bytes + kRecordHeader, RecordKeyLength(pending.bytes));
    if (index_.buckets_->Crowded()) Grow();
    std::uint32_t location;
    // Records of more than half a bucket take one each, so a table can
    // run out of buckets with room well below the crowding mark.
    while (!TryFile(pending, key, location)) Grow();
    index_.locations_->Append(location);
  }

  // Files the record in the arena when an earlier record of its key is
  // filed, else in the first bucket with room; false when no bucket has
  // room for it.
  bool TryFile(const Pending& pending, std::string_view key, std::uint32_t& location) {
    // One walk along the buckets finds an earlier record of the key, or
    // else the first bucket with room. A key whose hash no earlier key of
    // its list had cannot repeat one, and goes straight to the first
    // bucket with room.
    BucketTable& table = *index_.buckets_;
    std::size_t index = SlotOf(pending.hash, table.Count());
    std::size_t room = table.Count();
    for (std::size_t walked = 0; pending.mayRepeat && walked < table.Count();
         ++walked, index = NextSlot(index, table.Count())) {
      if (index_.FindInBucket(index, pending.list, key) != nullptr) {
        location = pending.wholeInArena != kUnfiled ? pending.wholeInArena : ToArena(pending.bytes, pending.size);
        return true;
      }
      if (room == table.Count() && table.Fits(index, pending.size)) room = index;
      if (!table.MayPass(index, pending.hash)) break;
    }
    location = table.Place(room != table.Count() ? room : index, pending.bytes, pending.size, pending.hash);
    return location != kInArena;
  }

  std::uint32_t ToArena(const char* record, std::size_t size) {
    Arena& arena = *index_.arena_;
    std::memcpy(arena.Room(size), record, size);
    return arena.Keep(size) | kInArena;
  }

  // Moves every bucket record into a table of twice the buckets, or of
  // four or more times as many if some record finds no room there.
  void Grow() {
    auto& locations = *index_.locations_;
    std::vector<std::uint32_t> moved;  // the new locations of the bucket records, in order
    for (std::size_t count = index_.buckets_->Count() * 2;; count *= 2) {
      auto grown = std::make_unique<BucketTable>(count);
      moved.clear();
      bool placed = true;
      for (std::size_t i = 0; placed && i < locations.Size(); ++i) {
        const std::uint32_t location = locations[i];
        if ((location & kInArena) != 0) continue;  // in the arena
        const char* record = index_.buckets_->At(location);
        const Record contents = index_.RecordAt(location);
        const std::uint64_t hash = StringHash(contents.key, StringHash(index_.ListName(contents.list), 0));
        moved.push_back(grown->Place(SlotOf(hash, grown->Count()), record, RecordSize(record), hash));
        placed = moved.back() != kInArena;
      }
      if (!placed) continue;
      std::size_t next = 0;
      for (std::size_t i = 0; i < locations.Size(); ++i) {
        if ((locations[i] & kInArena) == 0) locations[i] = moved[next++];
      }
      index_.buckets_ = std::move(grown);
      return;
    }
  }

  SectionIndex& index_;
  TextView text_;
  const text::HeaderTable& headers_;
  KeyHashSet seen_;                          // hashes of the current list's keys
  // The run of '[' NameOf is in.
  std::int64_t runNext_ = -1;  // where the run's next '[' would stand
  std::uint32_t runOpen_ = 0;
  std::uint32_t runClose_ = 0;
  std::uint32_t runNames_ = 0;  // names_ offset of the run's lowered bytes
  BodyLists bodyLists_;
  Pending ring_[kAhead];
  std::size_t queued_ = 0;
  std::size_t filed_ = 0;
};

std::unique_ptr<SectionIndex> SectionIndex::Build(TextView text, const text::HeaderTable& headers) {
  std::unique_ptr<SectionIndex> index(new SectionIndex());
  Builder(*index, text, headers).Run();
  return index;
}

SectionIndex::SectionIndex() = default;
SectionIndex::~SectionIndex() = default;

std::uint32_t SectionIndex::ListEnd(std::uint32_t list) const {
  return list + 1 < lists_.size() ? lists_[list + 1].firstKey : static_cast<std::uint32_t>(locations_->Size());
}

std::string_view SectionIndex::ListName(std::uint32_t list) const {
  return EntryName(lists_[list].entry);
}

SectionIndex::Record SectionIndex::RecordAt(std::uint32_t location) const {
  const char* at = (location & kInArena) != 0 ? arena_->Data() + (location & ~kInArena) : buckets_->At(location);
  if (IsStub(at)) at = arena_->Data() + StubTarget(at);
  return Record{RecordList(at), std::string_view(at + kRecordHeader, RecordKeyLength(at)), RecordValue(at)};
}

const char* SectionIndex::FindInBucket(std::size_t index, std::uint32_t list, std::string_view key) const {
  // A record of the list with a key of that length begins with the four
  // bytes of list and key length (see PutHeader).
  char leadBytes[kRecordHeader];
  PutHeader(leadBytes, list, key.size(), 0);
  const auto lead = Load<std::uint32_t>(leadBytes);
  const char* bucket = buckets_->Bucket(index);
  const char* end = bucket + kBucketHeader + static_cast<unsigned char>(bucket[0]);
  for (const char* at = bucket + kBucketHeader; at < end;) {
    const std::uint32_t lengthByte = Byte(at, 4);
    if (Load<std::uint32_t>(at) == lead) {
      const char* record = lengthByte == kStub ? arena_->Data() + StubTarget(at) : at;
      if (SameText(std::string_view(record + kRecordHeader, key.size()), key)) return record;
    }
    at += lengthByte == kStub         ? kStubSize
          : lengthByte != kLongValue ? kRecordHeader + RecordKeyLength(at) + lengthByte
                                     : RecordSize(at);
  }
  return nullptr;
}

const char* SectionIndex::FindInList(std::uint32_t list, std::string_view key, std::uint64_t hash) const {
  const std::size_t count = buckets_->Count();
  std::size_t index = SlotOf(hash, count);
  for (std::size_t walked = 0; walked < count; ++walked, index = NextSlot(index, count)) {
    if (const char* record = FindInBucket(index, list, key)) return record;
    if (!buckets_->MayPass(index, hash)) break;
  }
  return nullptr;
}

bool SectionIndex::EntrySlotHolds(const EntrySlot& slot, std::string_view name, std::uint64_t hash) const {
  return slot.tag == static_cast<std::uint16_t>(hash) &&
         SameText(std::string_view(names_.data() + slot.nameOffset, slot.nameLength), name);
}

const SectionIndex::EntrySlot* SectionIndex::FindFirstEntry(std::string_view lowered, std::uint64_t hash) const {
  if (entrySlots_.empty()) return nullptr;
  for (std::size_t slot = SlotOf(hash, entrySlots_.size()); entrySlots_[slot].used;
       slot = NextSlot(slot, entrySlots_.size())) {
    if (EntrySlotHolds(entrySlots_[slot], lowered, hash)) return &entrySlots_[slot];
  }
  return nullptr;
}

bool SectionIndex::HasSection(const char* name) const {
  Query section;
  return section.Take(name, 0) && FindFirstEntry(section.lowered, section.hash) != nullptr;
}

std::optional<std::string_view> SectionIndex::Find(const char* sectionName, const char* keyName) const {
  Query section;
  Query key;
  if (!buckets_ || !section.Take(sectionName, 0) || !key.Take(keyName, section.hash)) return std::nullopt;
  // The home bucket and the one behind it are fetched while the entry is
  // looked up: in a table about four fifths full a search reads two
  // buckets on average.
  const std::size_t home = SlotOf(key.hash, buckets_->Count());
  buckets_->Prefetch(home);
  buckets_->Prefetch(NextSlot(home, buckets_->Count()));
  const EntrySlot* first = FindFirstEntry(section.lowered, section.hash);
  if (first == nullptr || first->list == kNoList) return std::nullopt;
  const std::uint64_t keyHash =
      first->hashedByName ? key.hash : StringHash(key.lowered, StringHash(ListName(first->list), 0));
  const char* record = FindInList(first->list, key.lowered, keyHash);
  if (record == nullptr) return std::nullopt;
  return RecordValue(record);
}

bool SectionIndex::KeyCursor::Next(std::string_view& key, std::string_view& value) {
  if (at_ >= end_) return false;
  const Record record = index_.RecordAt((*index_.locations_)[at_++]);
  key = record.key;
  value = record.value;
  return true;
}

std::uint32_t SectionIndex::EntryCount() const {
  return entries_.empty() ? 1 : static_cast<std::uint32_t>(entries_.size());
}

bool SectionIndex::EntryHasName(std::uint32_t entry) const { return entry < entries_.size(); }

std::string_view SectionIndex::EntryName(std::uint32_t entry) const {
  if (!EntryHasName(entry)) return {};
  return {names_.data() + entries_[entry].nameOffset, entries_[entry].nameLength};
}

SectionIndex::KeyCursor SectionIndex::Keys(std::uint32_t entry) const {
  if (!EntryHasName(entry) || entries_[entry].list == kNoList) return KeyCursor(*this, 0, 0);
  const ListRecord& list = lists_[entries_[entry].list];
  return KeyCursor(*this, list.firstKey, ListEnd(entries_[entry].list));
}

std::uint32_t SectionIndex::KeyCount(std::uint32_t entry) const {
  if (!EntryHasName(entry) || entries_[entry].list == kNoList) return 0;
  const ListRecord& list = lists_[entries_[entry].list];
  return ListEnd(entries_[entry].list) - list.firstKey;
}

std::string_view SectionIndex::Key(std::uint32_t entry, std::uint32_t key) const {
  return RecordAt((*locations_)[lists_[entries_[entry].list].firstKey + key]).key;
}

std::string_view SectionIndex::Value(std::uint32_t entry, std::uint32_t key) const {
  return RecordAt((*locations_)[lists_[entries_[entry].list].firstKey + key]).value;
}

}  // namespace section_index

#include "index/section_index_update.inc"
