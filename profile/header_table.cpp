// Placeholder: no headers are known yet.
#include "profile/header_table.h"

namespace profile {
// Answers as for a text without headers, whatever text is passed: the count is 0, both lookups
// give -1, and Rebuild and Update leave the null state as it is.
struct HeaderTable::State {};
HeaderTable::HeaderTable() : state_(nullptr) {}
HeaderTable::~HeaderTable() = default;
void HeaderTable::Rebuild(TextView) noexcept {}
void HeaderTable::Update(TextView, std::uint32_t, std::uint32_t, std::uint32_t) noexcept {}
std::int32_t HeaderTable::Count(TextView) const noexcept { return 0; }
std::int64_t HeaderTable::Position(TextView, std::int32_t) const noexcept { return -1; }
std::int64_t HeaderTable::FindFirst(TextView, const char*) const noexcept { return -1; }
}  // namespace profile
