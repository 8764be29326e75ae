// Placeholder: typed values land with the editing work.
#include "values/typed_values.h"

namespace values {
bool GetRect(const ProfileHandler&, const char*, const char*, std::int32_t*) { return false; }
bool GetPoint(const ProfileHandler&, const char*, const char*, std::int32_t*) { return false; }
bool GetColor(const ProfileHandler&, const char*, const char*, std::uint32_t*) { return false; }
std::int32_t GetInt(const ProfileHandler&, const char*, const char*, std::int32_t d) { return d; }
bool GetIntList(const ProfileHandler&, std::int32_t*, const char*, const char*, std::int32_t* c) {
  if (c) *c = 0;
  return false;
}
bool GetStringList(const ProfileHandler&, char**, const char*, const char*, std::int32_t* c, std::int32_t*) {
  if (c) *c = 0;
  return false;
}
bool SetInt(ProfileHandler&, const char*, const char*, std::int32_t) { return false; }
bool SetRect(ProfileHandler&, const char*, const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  return false;
}
bool SetPoint(ProfileHandler&, const char*, const char*, std::int32_t, std::int32_t) { return false; }
bool SetIntList(ProfileHandler&, const char*, const char*, const std::int32_t*, std::int32_t) { return false; }
}  // namespace values
