// KeySearchCache: FindKeyValueIn's answers in large bodies without reading
// them from their start.
//
// SetString searches a body for a key from the body start, '=' to '='; in
// a body of 100,000 keys that reads a megabyte a call. After a second
// long search since the cache was last emptied, the cache reads the
// searched stretch once and keeps, for that start, every candidate: for
// each '=' in order up to the search's stop, each run of bytes before it
// on its line that begins behind CR, LF or a space (and not before the
// start), with the offset of the first '=' it stands before. A search is
// then one hash lookup with exactly the answer, and `readTo`, of
// FindKeyValueIn. A start with too many candidates is searched as before.
//
// The answers hold for one state of the text, named by the caller's count
// of text changes: Find drops them when the count moved on, unless
// KeepAcross was told the change. A value overwrite whose old and new
// bytes hold no '=' changes no candidate (a space only makes one before a
// later '=' on its line), so the answers survive it. Memory is bounded by
// a multiple of the text's size; the least recently used stretch goes
// first.
#ifndef PROFILE_HANDLER_TEXT_KEY_SEARCH_CACHE_H_
#define PROFILE_HANDLER_TEXT_KEY_SEARCH_CACHE_H_

#include <cstdint>
#include <map>
#include <vector>

#include "text/text_view.h"

namespace text {

class KeySearchCache {
 public:
  // FindKeyValueIn(text, key, from, readTo) for the text whose change
  // count is `generation`. Never throws: without memory it searches.
  std::int64_t Find(TextView text, std::uint64_t generation, const char* key, std::uint32_t from,
                    std::uint32_t& readTo) noexcept;

  // The text of change count `before` became that of `after` by writing
  // bytes [position, position + count) over as many; `changesEquals` when
  // the old or the new bytes hold a '='. Answers that read those bytes are
  // dropped in that case, the others kept.
  void KeepAcross(std::uint64_t before, std::uint64_t after, std::uint32_t position, std::uint32_t count,
                  bool changesEquals) noexcept;

  void Clear() noexcept;

 private:
  // The candidates of the stretch a search from `from` reads, in an open
  // addressing table of (hash, '=' offset) slots; the candidate's bytes
  // are read back from the text.
  struct Stretch {
    std::uint32_t from;
    std::uint32_t stop;    // the search's readTo when no key matches
    std::uint32_t first;   // the lowest offset the answers read (from - 1)
    std::uint64_t lastUse;
    std::vector<std::uint64_t> slots;  // hash << 32 | '=' offset + 1; 0 when empty
  };

  bool Build(TextView text, std::uint32_t from, Stretch& stretch);
  // Builds and keeps the table of the stretch from `from`; null when it is
  // refused (remembered) or memory runs out.
  const Stretch* Keep(TextView text, std::uint32_t from) noexcept;
  bool Refused(std::uint32_t from) const;
  static std::int64_t Lookup(TextView text, const Stretch& stretch, const char* key, std::size_t keyLength,
                             std::uint32_t& readTo);
  static std::size_t SlotBytes(const Stretch& stretch);
  // Drops the least recently used stretches until `slotBytes` more fit
  // within `limit`.
  void MakeRoom(std::size_t slotBytes, std::uint64_t limit);

  std::map<std::uint32_t, Stretch> stretches_;  // by start
  std::uint64_t slotBytes_ = 0;                 // the slots' bytes of all stretches
  std::vector<std::uint32_t> refused_;  // starts with too many candidates
  // A build's candidates, in text order; kept for the next build, so that
  // a large one does not grow it anew.
  struct Candidate {
    std::uint32_t hash;
    std::uint32_t begin;
    std::uint32_t equals;
  };
  std::vector<Candidate> candidates_;
  std::uint64_t generation_ = 0;
  std::uint64_t uses_ = 0;
  std::uint32_t longSearches_ = 0;  // since the cache was last emptied
};

}  // namespace text

#endif  // PROFILE_HANDLER_TEXT_KEY_SEARCH_CACHE_H_
