/* example_host MODULE FILE: loads the profile-handler module through its
 * exports, opens FILE and prints the text the handler holds. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <profile_handler.h>

/* Exits with 1 when stat fails on FILE, 2 for wrong usage, an unusable module or a failed Open,
   and 0 otherwise. The handler comes from the module's create export, is used through its vtable,
   and goes back to the matching destroy export. */
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE FILE\n", argv[0]);
    return 2;
  }
  struct stat info;
  /* Checked before the module is loaded, so a missing FILE gives 1 even when MODULE is bad too. */
  if (stat(argv[2], &info) != 0) {
    fprintf(stderr, "%s: no such file\n", argv[2]);
    return 1;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s: %s\n", argv[1], dlerror());
    return 2;
  }
  QueryVorlaInterfaceFn create = (QueryVorlaInterfaceFn)dlsym(module, "QueryVorlaInterface");
  KillInterfaceFn destroy = (KillInterfaceFn)dlsym(module, "KillInterface");
  if (create == NULL || destroy == NULL) {
    fprintf(stderr, "%s: not a profile-handler module\n", argv[1]);
    return 2;
  }
  ProfileHandler* handler = NULL;
  if (!create(ObjectTypeProfile, &handler) || handler == NULL) {
    fprintf(stderr, "%s: cannot create a handler\n", argv[1]);
    return 2;
  }
  int status = 0;
  if (handler->vtable->Open(handler, argv[2]) != 0) {
    fprintf(stderr, "%s: cannot be opened\n", argv[2]);
    status = 2;
  } else {
    const char* text = handler->vtable->GetText(handler);
    fputs(text != NULL ? text : "", stdout);
    printf("\n-- %d sections\n", handler->vtable->GetSectionCount(handler));
  }
  /* Also reached after a failed Open. It must precede dlclose, which may unmap the code that
     destroy points to. */
  destroy(ObjectTypeProfile, handler);
  dlclose(module);
  return status;
}
