/*
 * profile_handler.h - the C interface of the profile-handler module.
 *
 * A host loads the module, finds the three exported functions by name,
 * asks which object types it offers (one: ObjectTypeProfile) and creates
 * handlers with QueryVorlaInterface. Every other call goes through the
 * handler's interface table, laid out and called like a COM interface:
 *
 *     ProfileHandler* h = NULL;
 *     QueryVorlaInterface(ObjectTypeProfile, &h);
 *     if (h != NULL && h->vtable->Open(h, "setup.ini") == 0) { ... }
 *     KillInterface(ObjectTypeProfile, h);
 *
 * Truth values are one byte, 1 for success or found and 0 otherwise.
 * Open alone returns 0 on success and 1 on failure. Strings are
 * single-byte and NUL-terminated. Nothing the module allocates is freed
 * by the host; nothing the host passes in is freed by the module.
 *
 * This header compiles as C and as C++.
 */
#ifndef PROFILE_HANDLER_H
#define PROFILE_HANDLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of the interface table entries: that of COM methods
 * on 32-bit Windows, the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define PROFILE_HANDLER_CALL __stdcall
#else
#define PROFILE_HANDLER_CALL
#endif

/* The module marks its three exports with this; hosts see it empty. */
#if defined(PROFILE_HANDLER_BUILDING_MODULE) && defined(_WIN32)
#define PROFILE_HANDLER_EXPORT __declspec(dllexport)
#elif defined(PROFILE_HANDLER_BUILDING_MODULE)
#define PROFILE_HANDLER_EXPORT __attribute__((visibility("default")))
#else
#define PROFILE_HANDLER_EXPORT
#endif

/* The one object type the module offers. */
#define ObjectTypeProfile 2

typedef uint8_t ProfileTruth;      /* one-byte result: 1 yes, 0 no */
typedef int32_t ProfileHResult;    /* HRESULT */
#define PROFILE_E_NOTIMPL ((ProfileHResult)0x80004001u)

typedef struct ProfileHandler ProfileHandler;

/* The interface table: 28 entries in this order. Every entry receives
 * the handler first. Pointers returned into the handler's text stay valid
 * until the next operation that loads or edits the text. */
typedef struct ProfileHandlerInterface {
  /* 1-3: where IUnknown has its methods; they refuse and count nothing. */
  ProfileHResult (PROFILE_HANDLER_CALL *QueryInterface)(ProfileHandler* self, const void* interfaceId, void** out);
  uint32_t (PROFILE_HANDLER_CALL *AddRef)(ProfileHandler* self);
  uint32_t (PROFILE_HANDLER_CALL *Release)(ProfileHandler* self);
  /* 4-5: loading. Open returns 0 when loaded, 1 when the handler holds no
   * text afterwards; OpenMemory returns the number of sections. */
  int32_t (PROFILE_HANDLER_CALL *Open)(ProfileHandler* self, const char* path);
  int32_t (PROFILE_HANDLER_CALL *OpenMemory)(ProfileHandler* self, const void* data, uint32_t length, const char* passphrase);
  /* 6-12: reading values (from the index built at the last load, save or reload). */
  ProfileTruth (PROFILE_HANDLER_CALL *GetString)(ProfileHandler* self, const char* section, const char* key, char* out, int32_t outSize);
  ProfileTruth (PROFILE_HANDLER_CALL *GetRect)(ProfileHandler* self, const char* section, const char* key, int32_t* outRect);
  ProfileTruth (PROFILE_HANDLER_CALL *GetPoint)(ProfileHandler* self, const char* section, const char* key, int32_t* outPoint);
  ProfileTruth (PROFILE_HANDLER_CALL *GetColor)(ProfileHandler* self, const char* section, const char* key, uint32_t* outColor);
  int32_t (PROFILE_HANDLER_CALL *GetInt)(ProfileHandler* self, const char* section, const char* key, int32_t defaultValue);
  ProfileTruth (PROFILE_HANDLER_CALL *GetIntList)(ProfileHandler* self, int32_t* outInts, const char* section, const char* key, int32_t* outCount);
  ProfileTruth (PROFILE_HANDLER_CALL *GetStringList)(ProfileHandler* self, char** outStrings, const char* section, const char* key, int32_t* outCount, int32_t* outMaxLen);
  /* 13-17: writing values into the text (the index stays as it was). */
  ProfileTruth (PROFILE_HANDLER_CALL *SetString)(ProfileHandler* self, const char* section, const char* key, const char* value);
  ProfileTruth (PROFILE_HANDLER_CALL *SetInt)(ProfileHandler* self, const char* section, const char* key, int32_t value);
  ProfileTruth (PROFILE_HANDLER_CALL *SetRect)(ProfileHandler* self, const char* section, const char* key, int32_t left, int32_t top, int32_t right, int32_t bottom);
  ProfileTruth (PROFILE_HANDLER_CALL *SetPoint)(ProfileHandler* self, const char* section, const char* key, int32_t x, int32_t y);
  ProfileTruth (PROFILE_HANDLER_CALL *SetIntList)(ProfileHandler* self, const char* section, const char* key, const int32_t* values, int32_t count);
  /* 18-23: scanning the text as it is now. */
  const char* (PROFILE_HANDLER_CALL *FindSection)(ProfileHandler* self, const char* section);
  const char* (PROFILE_HANDLER_CALL *FindNextSection)(ProfileHandler* self, const char* prefix, const char* from);
  int32_t (PROFILE_HANDLER_CALL *GetSectionCount)(ProfileHandler* self);
  ProfileTruth (PROFILE_HANDLER_CALL *GetSectionName)(ProfileHandler* self, int32_t index, char* out, int32_t outSize);
  ProfileTruth (PROFILE_HANDLER_CALL *HasSection)(ProfileHandler* self, const char* section);
  ProfileTruth (PROFILE_HANDLER_CALL *GetKeyAt)(ProfileHandler* self, const char* section, int32_t index, char* outKey, int32_t keySize, char* outValue, int32_t valueSize);
  /* 24: the text in memory, NUL-terminated, or NULL when none is held. */
  const char* (PROFILE_HANDLER_CALL *GetText)(ProfileHandler* self);
  /* 25-28 */
  ProfileTruth (PROFILE_HANDLER_CALL *DeleteSection)(ProfileHandler* self, const char* section);
  ProfileTruth (PROFILE_HANDLER_CALL *Save)(ProfileHandler* self);
  ProfileTruth (PROFILE_HANDLER_CALL *DeleteKey)(ProfileHandler* self, const char* section, const char* key);
  int32_t (PROFILE_HANDLER_CALL *Reload)(ProfileHandler* self);
} ProfileHandlerInterface;

/* What a host sees of a handler: its first field points to the table.
 * The handler's other fields are private to the module. */
struct ProfileHandler {
  const ProfileHandlerInterface* vtable;
};

/* The exported functions, plain C under undecorated names.
 *
 * GetSupportedObjects: *index == -1 asks for the count (writes 1 to
 * *index); *index == 0 writes ObjectTypeProfile to *objectType and 1 to
 * *objectInfo. Any other index returns 0 and writes nothing.
 *
 * QueryVorlaInterface: for objectType 2 stores a new handler at *object
 * (NULL when memory is exhausted) and returns 1; otherwise returns 0.
 *
 * KillInterface: for objectType 2 destroys the handler without saving
 * (NULL is accepted) and returns 1; otherwise returns 0. */
PROFILE_HANDLER_EXPORT ProfileTruth GetSupportedObjects(int32_t* index, int32_t* objectType, int32_t* objectInfo);
PROFILE_HANDLER_EXPORT ProfileTruth QueryVorlaInterface(int32_t objectType, ProfileHandler** object);
PROFILE_HANDLER_EXPORT ProfileTruth KillInterface(int32_t objectType, ProfileHandler* object);

/* Function pointer types for hosts that look the exports up by name. */
typedef ProfileTruth (*GetSupportedObjectsFn)(int32_t*, int32_t*, int32_t*);
typedef ProfileTruth (*QueryVorlaInterfaceFn)(int32_t, ProfileHandler**);
typedef ProfileTruth (*KillInterfaceFn)(int32_t, ProfileHandler*);

#ifdef __cplusplus
}
#endif

#endif /* PROFILE_HANDLER_H */
