// The module's three exports and its entry point.
#include <new>

#include "profile/profile_handler.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

extern "C" {

// Answers by the value in *index: -1 is replaced by 1, 0 fills in the single object type and its
// info, and others, 1 included, return 0.
PROFILE_HANDLER_EXPORT ProfileTruth GetSupportedObjects(int32_t* index, int32_t* objectType, int32_t* objectInfo) {
  if (index == nullptr) return 0;
  if (*index == -1) {
    *index = 1;
    return 1;
  }
  if (*index == 0) {
    if (objectType == nullptr || objectInfo == nullptr) return 0;
    *objectType = ObjectTypeProfile;
    *objectInfo = 1;
    return 1;
  }
  return 0;
}

PROFILE_HANDLER_EXPORT ProfileTruth QueryVorlaInterface(int32_t objectType, ProfileHandler** object) {
  // Checked before Create, so a refused call makes no handler and leaves *object untouched.
  if (objectType != ObjectTypeProfile || object == nullptr) return 0;
  *object = profile::ToHost(profile::Handler::Create());
  return 1;
}

PROFILE_HANDLER_EXPORT ProfileTruth KillInterface(int32_t objectType, ProfileHandler* object) {
  if (objectType != ObjectTypeProfile) return 0;
  // Expects a pointer QueryVorlaInterface gave out, converted back from its host form before it is
  // destroyed.
  profile::Handler::Destroy(profile::FromHost(object));
  return 1;
}

}  // extern "C"
