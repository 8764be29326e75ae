// Shared pieces of the fuzz targets: a literal section walk to check the
// handler's answers against, buffers of exactly the size a caller claims,
// argument choices drawn from the fuzz data, and the invariant checks.
//
// Every check that fails calls Fail(), which prints what differed and
// aborts, so libFuzzer records the input as a finding.
#ifndef PROFILE_HANDLER_FUZZ_FUZZ_SUPPORT_H_
#define PROFILE_HANDLER_FUZZ_FUZZ_SUPPORT_H_

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "profile/profile_handler.h"

namespace fuzzing {

[[noreturn]] void Fail(const char* what, const std::string& detail = std::string());
inline void Check(bool condition, const char* what, const std::string& detail = std::string()) {
  if (!condition) Fail(what, detail);
}

// The section walk over a text, step by step as the format defines it,
// without any table: the reference the handler's scanning must equal.
struct LiteralHeader {
  std::uint32_t position;  // offset of the '['
  std::uint32_t length;    // of the name, between the '[' and the first ']'
  std::string Name(text::TextView text) const { return std::string(text.data + position + 1, length); }
};
std::vector<LiteralHeader> LiteralHeaders(text::TextView text);
// FindSection's result as an offset into the text, or -1.
std::int64_t LiteralFindSection(text::TextView text, const std::string& name);
// FindNextSection's result as an offset into the text, or -1.
std::int64_t LiteralFindNextSection(text::TextView text, const std::string& prefix, std::uint32_t from);

// CleanValue on a string, step by step as the format defines it.
std::string LiteralCleanValue(std::string value, bool stripComment, bool stripQuotes);

// A number as atoi reads it, saturated to the signed 32-bit range.
std::int32_t LiteralNumber(const std::string& text);

// GetKeyAt's reading of a body, line by line as the format defines it.
struct LiteralKeyLine {
  std::string key;       // cleaned (comment cut, spaces trimmed)
  bool hasEquals;
  std::string rawValue;  // everything behind the first '=', when there is one
};
// The key line numbered `index` of the first section named `section`.
bool LiteralKeyAt(text::TextView text, const std::string& section, std::int32_t index, LiteralKeyLine& line);

// The index as the enumeration operations (GetSectionCount, GetSectionName,
// GetKeyAt with name and key buffers that cut to PROFILE_MAX_NAME_LENGTH and
// a value buffer that holds PROFILE_MAX_VALUE_LENGTH)
// and CleanValue describe it: what the handler's section index must hold
// after every rebuild. Built from the literal walk and key reader, each
// body read once, so it costs time linear in the text.
class ReferenceIndex {
 public:
  explicit ReferenceIndex(const profile::Handler& handler);
  // The value GetString must report; false when it must fail.
  bool Find(const std::string& section, const std::string& key, std::string& value) const;
  bool HasSection(const std::string& name) const;
  // The handler's index equals this one, entry by entry and key by key.
  void CheckEquals(const profile::Handler& handler) const;
  // GetKeyAt through the interface table answers as the literal reader at
  // a bounded sample of entries and key numbers. Call before the text changes.
  void CheckKeyAt(profile::Handler& handler) const;

 private:
  struct Key {
    std::string key, value;
  };
  struct Entry {
    bool named;
    std::string name;
    std::int64_t body;  // where FindSection with `name` finds the body, or -1
  };
  const std::vector<Key>& KeysOf(const Entry& entry) const;

  std::vector<Entry> entries_;
  // The keys of each body some entry finds, by the body's offset.
  std::unordered_map<std::uint32_t, std::vector<Key>> keysOfBody_;
};

// Heap storage of exactly `size` bytes (none for a size of 0 or less), so
// that AddressSanitizer reports a write one byte beyond what was claimed.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::int64_t size);
  char* get() const { return bytes_.get(); }
  std::int64_t size() const { return size_; }
  // True when a NUL stands within the buffer.
  bool Terminated() const;

 private:
  std::int64_t size_;
  std::unique_ptr<char[]> bytes_;
};

// Arguments drawn from the fuzz data.
class Arguments {
 public:
  explicit Arguments(FuzzedDataProvider& in) : in_(in) {}
  FuzzedDataProvider& in() { return in_; }
  // A buffer size: the edges of the format's limits, 0, 1, negative, or any.
  std::int32_t BufferSize();
  // An index near the valid range of `count` items, or any value.
  std::int32_t Index(std::int32_t count);
  // A section or key name: one the handler reports for its text (in a
  // changed case, sometimes), one around a length limit, or arbitrary bytes.
  std::string Name(profile::Handler& handler);
  // A value text: arbitrary, around a length limit, or a number list.
  std::string Value();
  std::int32_t Int();

 private:
  std::string LimitLength(char fill);
  FuzzedDataProvider& in_;
};

// The handler's text as GetText shows it (key lines still pending placed),
// as a string; empty when none is held.
std::string TextOf(profile::Handler& handler);

// The handler's index answers exactly as a build of its text does, entry
// by entry, key by key and lookup by lookup: what an update after edits
// must give. Call right after a rebuild or update.
void CheckIndexEqualsBuild(const profile::Handler& handler);

// Fields, GetText and the header table (count, names, FindSection for every
// name, FindNextSection from the start) against the literal walk.
void CheckInvariants(profile::Handler& handler);

// One query operation of the interface chosen and fed by the fuzz data;
// checks its result against the literal walk, the reference index of the
// last rebuild and the interface contract. Queries change neither the text
// nor `dirty`; the caller checks that.
void RunQuery(profile::Handler& handler, const ReferenceIndex& index, Arguments& args);

}  // namespace fuzzing

#endif  // PROFILE_HANDLER_FUZZ_FUZZ_SUPPORT_H_
