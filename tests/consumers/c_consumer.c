/* A C host built against an installation, as a Debian user builds one:
 *
 *   cc c_consumer.c $(pkg-config --cflags --libs profile-handler)
 *
 * Usage: c_consumer MODULE FILE SECTION KEY. Prints the key's value and
 * exits 0; exits 1 when the key is not found and 2 on any other failure. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <profile_handler.h>

/* dlsym gives an object pointer; ISO C lets it become a function pointer
 * only by copying its bytes. */
static int Lookup(void* module, const char* name, void* function, size_t size) {
  void* symbol = dlsym(module, name);
  if (symbol == NULL || size != sizeof symbol) return 0;
  memcpy(function, &symbol, size);
  return 1;
}

int main(int argc, char** argv) {
  void* module;
  QueryVorlaInterfaceFn create = NULL;
  KillInterfaceFn destroy = NULL;
  ProfileHandler* handler = NULL;
  char value[PROFILE_MAX_VALUE_LENGTH + 1];
  int status = 2;

  if (argc != 5) {
    fputs("usage: c_consumer MODULE FILE SECTION KEY\n", stderr);
    return 2;
  }
  module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "c_consumer: %s\n", dlerror());
    return 2;
  }
  if (Lookup(module, "QueryVorlaInterface", &create, sizeof create) &&
      Lookup(module, "KillInterface", &destroy, sizeof destroy) && create(ObjectTypeProfile, &handler) &&
      handler != NULL) {
    if (handler->vtable->Open(handler, argv[2]) != 0) {
      fprintf(stderr, "c_consumer: %s: cannot be opened\n", argv[2]);
    } else if (handler->vtable->GetString(handler, argv[3], argv[4], value, (int32_t)sizeof value)) {
      printf("%s\n", value);
      status = 0;
    } else {
      status = 1;
    }
    destroy(ObjectTypeProfile, handler);
  }
  dlclose(module);
  return status;
}
