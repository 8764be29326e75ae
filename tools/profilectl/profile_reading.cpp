#include "profile_reading.h"

#include <cstdint>
#include <cstring>

namespace profilectl {
namespace {

// Room for any key GetKeyAt reports (it reads lines in pieces) and for any
// value the index keeps. Header names may be longer: their buffer grows.
constexpr std::int32_t kKeyBufferSize = PROFILE_MAX_KEY_LINE_LENGTH + 1;
constexpr std::int32_t kValueBufferSize = PROFILE_MAX_VALUE_LENGTH + 1;

// Header `index`'s name. Names may have any length: one that fills the
// buffer may have been cut, and is read again into one twice the size.
std::string SectionNameAt(const ProfileFile& profile, std::int32_t index, std::string& buffer) {
  while (true) {
    if (profile->GetSectionName(profile.handler(), index, buffer.data(), static_cast<std::int32_t>(buffer.size())) ==
        0) {
      return {};
    }
    const std::size_t length = std::strlen(buffer.c_str());
    if (length + 1 < buffer.size() || buffer.size() > INT32_MAX / 2) return buffer.substr(0, length);
    buffer.assign(buffer.size() * 2, '\0');
  }
}

}  // namespace

std::vector<std::string> SectionNames(const ProfileFile& profile) {
  std::vector<std::string> names;
  const std::int32_t count = profile->GetSectionCount(profile.handler());
  std::string buffer(kKeyBufferSize, '\0');
  for (std::int32_t index = 0; index < count; ++index) names.push_back(SectionNameAt(profile, index, buffer));
  return names;
}

bool HasSection(const ProfileFile& profile, const std::string& section) {
  return profile->FindSection(profile.handler(), section.c_str()) != nullptr;
}

std::vector<std::string> KeyNames(const ProfileFile& profile, const std::string& section) {
  std::vector<std::string> keys;
  std::string buffer(kKeyBufferSize, '\0');
  for (std::int32_t index = 0;
       profile->GetKeyAt(profile.handler(), section.c_str(), index, buffer.data(), kKeyBufferSize, nullptr, 0) != 0;
       ++index) {
    if (buffer[0] != '\0') keys.emplace_back(buffer.c_str());
  }
  return keys;
}

std::vector<KeyLine> KeyLines(const ProfileFile& profile, const std::string& section) {
  std::vector<KeyLine> lines;
  std::string key(kKeyBufferSize, '\0');
  std::string value(kKeyBufferSize, '\0');
  for (std::int32_t index = 0; profile->GetKeyAt(profile.handler(), section.c_str(), index, key.data(), kKeyBufferSize,
                                                 value.data(), kKeyBufferSize) != 0;
       ++index) {
    if (key[0] != '\0') lines.push_back({key.c_str(), value.c_str()});
  }
  return lines;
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
