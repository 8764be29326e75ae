// SectionIndex: a snapshot of every section with its keys and cleaned values.
#ifndef PROFILE_HANDLER_INDEX_SECTION_INDEX_H_
#define PROFILE_HANDLER_INDEX_SECTION_INDEX_H_

namespace section_index {

// Placeholder until the index lands.
class SectionIndex {};

}  // namespace section_index

#endif  // PROFILE_HANDLER_INDEX_SECTION_INDEX_H_
