// Profile shapes for the benchmark: generated texts that look like the
// files users keep, each shape stressing another part of a reader.
//
// Every shape is generated from a fixed seed, so the same shape and size
// give the same bytes on every run and machine. Generation appends whole
// sections until the text reaches the size asked for; a smaller size of a
// shape is therefore a prefix of a larger one. Every key is unique within
// its section and every section name is unique, so each engine finds
// exactly the line that was written.
#ifndef PROFILE_HANDLER_BENCH_PROFILE_SHAPES_H_
#define PROFILE_HANDLER_BENCH_PROFILE_SHAPES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// One key line of a generated text, as offsets into it.
struct KeyRecord {
  std::uint32_t section;       // index into GeneratedProfile::sections
  // The key as written: from the line's first byte (behind the indentation
  // on a body's first line, which every engine skips there) to the '=',
  // spaces and other indentation included.
  std::uint32_t keyBegin;
  std::uint32_t rawKeyLength;
  std::uint32_t coreBegin;     // the value as written, without enclosing quotes or a trailing comment:
  std::uint32_t coreLength;    // what every engine's value must contain
};

struct SectionRecord {
  std::uint32_t nameBegin;  // behind the '['
  std::uint32_t nameLength;
};

struct GeneratedProfile {
  std::string text;
  std::vector<SectionRecord> sections;
  std::vector<KeyRecord> keys;

  std::string_view SectionName(const KeyRecord& key) const {
    const SectionRecord& section = sections[key.section];
    return std::string_view(text).substr(section.nameBegin, section.nameLength);
  }
  std::string_view RawKey(const KeyRecord& key) const {
    return std::string_view(text).substr(key.keyBegin, key.rawKeyLength);
  }
  std::string_view Core(const KeyRecord& key) const {
    return std::string_view(text).substr(key.coreBegin, key.coreLength);
  }
};

struct Shape {
  const char* name;
  const char* description;
};

// Every shape, in the order the benchmark reports them.
const std::vector<Shape>& Shapes();

// The shape named `name`, or null.
const Shape* FindShape(std::string_view name);

// A text of `shape` of at least `bytes` bytes (it ends with a whole
// section), and where its sections and keys stand.
GeneratedProfile Generate(const Shape& shape, std::size_t bytes);

// The copy a reader that takes only '#' comments gets: every line whose
// first byte is ';' starts with '#' instead. Nothing else changes, so the
// offsets of a GeneratedProfile hold for the copy too.
std::string WithHashComments(std::string text);

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_PROFILE_SHAPES_H_
