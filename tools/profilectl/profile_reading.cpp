#include "profile_reading.h"

namespace profilectl {
namespace {

// Room for any name the scanner reports (it reads lines of up to 2900
// characters) and for any value the index keeps (2047 characters).
constexpr std::int32_t kNameBufferSize = 4096;
constexpr std::int32_t kValueBufferSize = 2048;

}  // namespace

std::vector<std::string> SectionNames(const ProfileFile& profile) {
  std::vector<std::string> names;
  const std::int32_t count = profile->GetSectionCount(profile.handler());
  std::string buffer(kNameBufferSize, '\0');
  for (std::int32_t index = 0; index < count; ++index) {
    if (profile->GetSectionName(profile.handler(), index, buffer.data(), kNameBufferSize) != 0) {
      names.emplace_back(buffer.c_str());
    }
  }
  return names;
}

bool HasSection(const ProfileFile& profile, const std::string& section) {
  return profile->FindSection(profile.handler(), section.c_str()) != nullptr;
}

std::vector<std::string> KeyNames(const ProfileFile& profile, const std::string& section) {
  std::vector<std::string> keys;
  std::string buffer(kNameBufferSize, '\0');
  for (std::int32_t index = 0;
       profile->GetKeyAt(profile.handler(), section.c_str(), index, buffer.data(), kNameBufferSize, nullptr, 0) != 0;
       ++index) {
    if (buffer[0] != '\0') keys.emplace_back(buffer.c_str());
  }
  return keys;
}

std::optional<std::string> CleanedValue(const ProfileFile& profile, const std::string& section,
                                        const std::string& key) {
  std::string buffer(kValueBufferSize, '\0');
  if (profile->GetString(profile.handler(), section.c_str(), key.c_str(), buffer.data(), kValueBufferSize) == 0) {
    return std::nullopt;
  }
  return std::string(buffer.c_str());
}

}  // namespace profilectl
