/*
 * Vets a loaded library before handlers are made from it. The constructor looks up three exports
 * and asks which types are offered, so CreateHandler can call create_ and destroy_ without null
 * checks. Each Handler keeps the module's destroy function and must therefore end before the
 * ProfileModule, whose library_ unloads the code.
 */
#include "profile_module.h"

#include "tool_error.h"

namespace profilectl {
namespace {

// True when the module lists ObjectTypeProfile among the types it offers.
bool OffersProfiles(GetSupportedObjectsFn supported) {
  std::int32_t count = -1;
  std::int32_t unused = 0;
  if (supported(&count, &unused, &unused) == 0) return false;
  for (std::int32_t index = 0; index < count; ++index) {
    // The first call returned the count through this parameter, so a copy keeps the loop's index
    // from being overwritten.
    std::int32_t at = index;
    std::int32_t type = 0;
    std::int32_t info = 0;
    if (supported(&at, &type, &info) != 0 && type == ObjectTypeProfile) return true;
  }
  return false;
}

}  // namespace

ProfileModule::ProfileModule(const std::string& path) : path_(path), library_(path) {
  auto supported = reinterpret_cast<GetSupportedObjectsFn>(library_.Symbol("GetSupportedObjects"));
  create_ = reinterpret_cast<QueryVorlaInterfaceFn>(library_.Symbol("QueryVorlaInterface"));
  destroy_ = reinterpret_cast<KillInterfaceFn>(library_.Symbol("KillInterface"));
  if (supported == nullptr || create_ == nullptr || destroy_ == nullptr || !OffersProfiles(supported)) {
    throw ToolError(kExitUsageOrIo, path_ + ": not a profile-handler module");
  }
}

Handler ProfileModule::CreateHandler() const {
  ProfileHandler* handler = nullptr;
  if (create_(ObjectTypeProfile, &handler) == 0 || handler == nullptr) {
    throw ToolError(kExitUsageOrIo, path_ + ": the module could not create a profile handler");
  }
  return Handler(handler, destroy_);
}

}  // namespace profilectl
