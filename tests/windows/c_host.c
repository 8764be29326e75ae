/* A Windows host written in C, built by scripts/windows/package-test.sh
 * against the release zip's header: it loads the DLL by its path, looks
 * up the exports by name and calls through the table (__stdcall), opening
 * the profile given, plain or enciphered, and printing one value.
 *
 * Usage: c_host DLL PROFILE SECTION KEY */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <profile_handler.h>

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  HMODULE module = LoadLibraryA(argv[1]);
  if (module == NULL) return 3;
  /* GetProcAddress gives a FARPROC, a function pointer of another type:
   * converted through its bytes, as ISO C allows. */
  FARPROC found = GetProcAddress(module, "QueryVorlaInterface");
  QueryVorlaInterfaceFn create = NULL;
  if (found != NULL && sizeof found == sizeof create) memcpy(&create, &found, sizeof create);
  found = GetProcAddress(module, "KillInterface");
  KillInterfaceFn destroy = NULL;
  if (found != NULL && sizeof found == sizeof destroy) memcpy(&destroy, &found, sizeof destroy);
  if (create == NULL || destroy == NULL) return 4;

  ProfileHandler* handler = NULL;
  if (!create(ObjectTypeProfile, &handler) || handler == NULL) return 5;
  int status = 0;
  char value[PROFILE_MAX_VALUE_LENGTH + 1];
  if (handler->vtable->Open(handler, argv[2]) != 0) status = 6;
  else if (!handler->vtable->GetString(handler, argv[3], argv[4], value, (int32_t)sizeof value)) status = 7;
  else printf("%s\n", value);
  destroy(ObjectTypeProfile, handler);
  FreeLibrary(module);
  return status;
}
