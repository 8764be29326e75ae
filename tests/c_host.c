/* A host written in C: the interface header compiles as C99, and a C
 * program can load the module, create a handler and call through its table. */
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
  if (argc != 2) return 2;
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) return 3;
  QueryVorlaInterfaceFn create = NULL;
  KillInterfaceFn destroy = NULL;
  GetSupportedObjectsFn supported = NULL;
  if (!Lookup(module, "QueryVorlaInterface", &create, sizeof create) ||
      !Lookup(module, "KillInterface", &destroy, sizeof destroy) ||
      !Lookup(module, "GetSupportedObjects", &supported, sizeof supported)) {
    return 4;
  }
  int32_t index = -1, type = 0, info = 0;
  if (!supported(&index, &type, &info) || index != 1) return 5;
  ProfileHandler* handler = NULL;
  if (!create(ObjectTypeProfile, &handler) || handler == NULL) return 6;
  const char text[] = "[Main]\r\nWidth=640\r\n";
  int status = 0;
  char value[PROFILE_MAX_SINGLE_VALUE_LENGTH + 1]; /* the header's limits are C constants */
  if (handler->vtable->OpenMemory(handler, text, (uint32_t)strlen(text), NULL) != 1) status = 7;
  else if (!handler->vtable->GetString(handler, "MAIN", "width", value, (int32_t)sizeof value)) status = 8;
  else if (strcmp(value, "640") != 0 || handler->vtable->GetInt(handler, "Main", "Width", 0) != 640) status = 9;
  destroy(ObjectTypeProfile, handler);
  dlclose(module);
  if (status == 0) puts("C host: ok");
  return status;
}
