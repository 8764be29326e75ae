// Asks the system to back a range that is about to be written whole with
// huge pages where it can, so that filling it takes one page fault per
// 2 MB instead of one per 4 KB.
//
// Only the 2 MB-aligned pages lying wholly inside [begin, begin + length)
// are advised: the caller writes every byte of the range, so no huge page
// holds more memory than small pages would. Linux with transparent huge
// pages only; elsewhere, and for ranges holding no whole huge page, it
// does nothing. A hint: it changes no contents and fails silently.
#ifndef PROFILE_HANDLER_PLATFORM_HUGE_PAGES_H_
#define PROFILE_HANDLER_PLATFORM_HUGE_PAGES_H_

#include <cstddef>

namespace platform {

void AdviseHugePages(void* begin, std::size_t length);

}  // namespace platform

#endif  // PROFILE_HANDLER_PLATFORM_HUGE_PAGES_H_
