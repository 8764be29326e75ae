// The section index behind GetString and HasSection, and its rebuilds.
#include <cstring>
#include <new>

#include "index/edit_journal.h"
#include "index/section_index.h"
#include "text/header_table.h"
#include "profile/profile_handler.h"

namespace profile {

bool Handler::GetString(const char* section, const char* key, char* out, std::int32_t outSize) const {
  if (fields_.sections == nullptr || section == nullptr || key == nullptr) return false;
  const auto value = fields_.sections->Find(section, key);
  // Room for the value and its NUL, or nothing is written.
  if (!value || outSize <= static_cast<std::int64_t>(value->size())) return false;
  std::memcpy(out, value->data(), value->size());
  out[value->size()] = '\0';
  return true;
}

bool Handler::HasSection(const char* section) const {
  return fields_.sections != nullptr && section != nullptr && fields_.sections->HasSection(section);
}

std::int32_t Handler::Reload() {
  if (IndexDescribesText()) return headers_->Count(View());
  try {
    return RefreshIndex();
  } catch (const std::bad_alloc&) {
    ClearIndex();
    return 0;
  }
}

std::int32_t Handler::RefreshIndex() {
  PlacePendingLines();
  if (fields_.sections != nullptr && !journal_->Lost()) {
    bool updated = false;
    try {
      updated = fields_.sections->Update(View(), *headers_, *journal_);
    } catch (const std::bad_alloc&) {
      // The index may hold part of the update: the build replaces it.
    }
    if (updated) {
      indexCurrent_ = 1;
      journal_->Reset();
      return headers_->Count(View());
    }
  }
  // Save and Reload drop the index when the build fails, so keeping the
  // old one through it buys nothing: it goes first, and the build reuses
  // its memory instead of faulting in as much again beside it (long
  // values at 15 MB: 4 to 5 ms to build, against 5 to 55 ms beside it).
  ClearIndex();
  return RebuildIndex();
}

std::int32_t Handler::RebuildIndex() {
  PlacePendingLines();
  // The new index is complete before the old one goes, so a failed
  // rebuild leaves the old one in place.
  auto fresh = section_index::SectionIndex::Build(View(), *headers_);
  ClearIndex();
  fields_.sections = fresh.release();
  indexCurrent_ = 1;
  journal_->Reset();
  return headers_->Count(View());
}

void Handler::ClearIndex() {
  delete fields_.sections;
  fields_.sections = nullptr;
}

}  // namespace profile
