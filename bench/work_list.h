// WorkList: (section, key, text) triples of strings, kept in one buffer so
// that a timed loop over them reads memory in order. The benchmark writes
// its lookups and edits to files as work lists; its child processes read
// them back.
#ifndef PROFILE_HANDLER_BENCH_WORK_LIST_H_
#define PROFILE_HANDLER_BENCH_WORK_LIST_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class WorkList {
 public:
  // NUL-terminated strings, valid while the list lives unchanged.
  struct Item {
    const char* section;
    const char* key;
    const char* text;
  };

  // None of the three may hold a NUL byte.
  void Add(std::string_view section, std::string_view key, std::string_view text);
  std::size_t Size() const { return starts_.size(); }
  Item operator[](std::size_t index) const;

  // The same list with every key replaced by rename(key).
  WorkList WithKeys(const std::function<std::string(std::string_view)>& rename) const;

  bool Write(const std::string& path) const;
  bool Read(const std::string& path);

 private:
  std::string bytes_;                // section NUL key NUL text NUL, item after item
  std::vector<std::size_t> starts_;  // where each item's section begins
};

}  // namespace bench

#endif  // PROFILE_HANDLER_BENCH_WORK_LIST_H_
