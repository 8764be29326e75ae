/*
 * profile_handler.h - the C interface of the profile-handler module.
 *
 * The module reads, edits and saves sectioned text profiles ([Section]
 * header lines, key=value lines), stored plain or enciphered whole. A host
 * loads it, finds the three exports by name, asks which object types it
 * offers (one: ObjectTypeProfile) and creates handlers with
 * QueryVorlaInterface. Every other call goes through the handler's
 * interface table, laid out and called like a COM interface:
 *
 *     ProfileHandler* h = NULL;
 *     char width[16];
 *     if (QueryVorlaInterface(ObjectTypeProfile, &h) && h != NULL) {
 *       if (h->vtable->Open(h, "setup.ini") == 0 &&
 *           h->vtable->GetString(h, "Window", "Width", width, sizeof width)) {
 *         h->vtable->SetInt(h, "Window", "Width", 800);
 *         h->vtable->Save(h);
 *       }
 *       KillInterface(ObjectTypeProfile, h);
 *     }
 *
 * Rules that hold for every entry:
 *
 * - Results. Truth values are one byte, 1 for success or found and 0
 *   otherwise; Open alone returns 0 on success and 1 on failure.
 * - Null pointers. `self` must be a live handler; it is not checked. Any
 *   other pointer that its entry does not call optional fails the call
 *   with the entry's failure result when it is null, changing nothing.
 * - Strings are single-byte and NUL-terminated. Section names and keys
 *   match with ASCII letters folded (A-Z equals a-z), every other byte
 *   exactly. Output buffers are written within the size given, NUL included.
 * - Two views. GetString, the typed getters and HasSection answer from the
 *   index: a snapshot of the text built by the last successful load, Save
 *   or Reload. The scanning entries, GetText and the edits work on the
 *   text as it is now, so an edit reaches lookups at the next Save or Reload.
 * - Key lines that SetString adds, and the rest of a value longer than
 *   the one it replaces, may wait inside the handler and go into the text
 *   later, in one pass; no entry can tell, since every entry that reads
 *   the text sees them.
 * - Pointers into the text (FindSection, FindNextSection, GetText) stay
 *   valid until the next Open, OpenMemory, setter, DeleteSection, DeleteKey
 *   or KillInterface.
 * - Dirty. An edit that changes the text makes the handler dirty; only a
 *   successful Save makes it clean again.
 * - Ownership. Nothing the module allocates is freed by the host; nothing
 *   the host passes in is kept or freed by the module.
 * - Threads. A handler is used by one thread at a time. Separate handlers
 *   may run on separate threads; they share only the key table, which is
 *   read once and then only read.
 * - Nothing is thrown across the interface. An entry that runs out of
 *   memory returns its failure result and, unless it says otherwise,
 *   leaves the text as it was.
 *
 * The text. CR, LF, CR LF and a NUL byte end lines. A section header is a
 * '[' at the start of a line, or behind such a '[', whose line holds a ']'
 * later on; its name is everything up to the first ']', unchanged, so
 * "[[a]" holds the headers "[a" and "a", which share one body. The body
 * starts behind the ']' and the CR, LF, space and tab bytes after it; its
 * key lines run up to a line that begins with '[', or a NUL byte. In a key
 * line the key stands before the first '=' and the value behind it. Of
 * several sections or keys of one name, lookups and edits see the first.
 *
 * This header compiles as C (C89 and later) and as C++.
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

/* Limits, in characters (bytes), not counting a NUL. */

/* The longest path Open takes. */
#define PROFILE_MAX_PATH_LENGTH 259
/* The longest text a handler holds: Open and OpenMemory refuse more, and
 * an edit that would make the text longer fails. */
#define PROFILE_MAX_TEXT_LENGTH 0xFFFFFFFEu
/* The longest section name and key the index stores and a lookup matches.
 * The index stores longer ones cut to this length; a longer name or key
 * given to GetString, a typed getter or HasSection finds nothing. */
#define PROFILE_MAX_NAME_LENGTH 255
/* The longest raw value (before cleaning) the index stores; a key line
 * with a longer value reads as the empty value. */
#define PROFILE_MAX_VALUE_LENGTH 2047
/* The longest cleaned value GetInt, GetRect, GetPoint and GetColor read;
 * a longer one reads as missing. */
#define PROFILE_MAX_SINGLE_VALUE_LENGTH 255
/* The longest cleaned value GetIntList and GetStringList read; every
 * value the index stores fits. Such a value holds at most
 * PROFILE_MAX_LIST_VALUE_LENGTH + 1 items. */
#define PROFILE_MAX_LIST_VALUE_LENGTH 2047
/* GetKeyAt and the index read a line in pieces of at most this many
 * characters: a longer line is cut there, the character behind the cut is
 * dropped and the rest is read as further key lines. No key or value that
 * GetKeyAt reports is longer. */
#define PROFILE_MAX_KEY_LINE_LENGTH 2900

typedef struct ProfileHandler ProfileHandler;

/* The interface table: 28 entries in this order, each receiving the
 * handler first. */
typedef struct ProfileHandlerInterface {
  /* 1-3: where IUnknown has its methods. */

  /* Returns PROFILE_E_NOTIMPL and writes nothing; no other interface is
   * offered. The arguments may be null. */
  ProfileHResult (PROFILE_HANDLER_CALL *QueryInterface)(ProfileHandler* self, const void* interfaceId, void** out);
  /* Return 0 and count nothing: a handler lives until KillInterface. */
  uint32_t (PROFILE_HANDLER_CALL *AddRef)(ProfileHandler* self);
  uint32_t (PROFILE_HANDLER_CALL *Release)(ProfileHandler* self);

  /* 4-5: loading. Neither changes whether the handler is dirty. */

  /* Loads the file at `path` (at most PROFILE_MAX_PATH_LENGTH characters)
   * and builds the index. Creates an empty file when none exists, and
   * makes the file writable. On POSIX systems the file is the path as
   * given; on Windows the path lower-cased. The lower-cased path also
   * chooses the key-table entry: an enciphered file is deciphered in
   * memory and remembered as enciphered for Save.
   *
   * Returns 0 when loaded. Returns 1, with no text held afterwards, for a
   * null path, a path that cannot be opened or read (a folder, a missing
   * folder, a file another handle holds open), a file of more than
   * PROFILE_MAX_TEXT_LENGTH bytes, an enciphered file whose key-table entry
   * is not configured, or exhausted memory. Save then writes nothing until
   * an Open succeeds. Unless memory ran out, the index of the text held
   * before stays, and lookups answer from it, until the next successful
   * load or Reload. */
  int32_t (PROFILE_HANDLER_CALL *Open)(ProfileHandler* self, const char* path);
  /* Loads a copy of `length` bytes at `data` (NUL bytes included) and
   * builds the index. `data` may be null when `length` is 0, and may point
   * into the handler's own text. With a `passphrase` (which may be null,
   * the empty string being a passphrase too) the copy is deciphered under
   * it. The file remembered from Open and its enciphered state stay: a
   * later Save writes this text to that file.
   *
   * Returns the number of sections. Returns -1 for null data with a
   * length, a length above PROFILE_MAX_TEXT_LENGTH, or no memory for the
   * copy, keeping the text and index held before; and -1 with no text and
   * no index held when memory for the index runs out. */
  int32_t (PROFILE_HANDLER_CALL *OpenMemory)(ProfileHandler* self, const void* data, uint32_t length, const char* passphrase);

  /* 6-12: reading values from the index. Lines before the first header
   * are never found. Numbers are read as atoi reads them (white space, a
   * sign, then decimal digits; none gives 0), saturating to the int32_t
   * range. A comma list's fields are split as strtok splits them: runs of
   * commas are one separator and commas at either end give no field. */

  /* Copies the value of `key` in `section` to `out` and returns 1 when
   * value and NUL fit in `outSize`. Returns 0, writing nothing, when the
   * key is not indexed or does not fit. The value is cleaned: a ';' not
   * preceded by '\' cuts it ("\;" reads as ';'), spaces (32 only) are
   * trimmed at both ends, and one enclosing pair of double quotes goes. A
   * key line without '=', or with a raw value longer than
   * PROFILE_MAX_VALUE_LENGTH, holds the empty value. Keys are indexed with
   * comment cut and spaces trimmed, and cut to PROFILE_MAX_NAME_LENGTH. */
  ProfileTruth (PROFILE_HANDLER_CALL *GetString)(ProfileHandler* self, const char* section, const char* key, char* out, int32_t outSize);
  /* Reads the first four fields of the value into outRect[0..3] (left,
   * top, right, bottom) and returns 1. Returns 0, writing nothing, when the
   * key is missing, its value is longer than PROFILE_MAX_SINGLE_VALUE_LENGTH
   * or holds fewer fields. */
  ProfileTruth (PROFILE_HANDLER_CALL *GetRect)(ProfileHandler* self, const char* section, const char* key, int32_t* outRect);
  /* As GetRect, with two fields into outPoint[0..1] (x, y). */
  ProfileTruth (PROFILE_HANDLER_CALL *GetPoint)(ProfileHandler* self, const char* section, const char* key, int32_t* outPoint);
  /* As GetRect, with three fields (red, green, blue), of which the low
   * bytes form *outColor = 0x00BBGGRR. */
  ProfileTruth (PROFILE_HANDLER_CALL *GetColor)(ProfileHandler* self, const char* section, const char* key, uint32_t* outColor);
  /* Returns the number the value begins with (0 when it begins with none),
   * or `defaultValue` when the key is missing or its value is longer than
   * PROFILE_MAX_SINGLE_VALUE_LENGTH, or a name is null. */
  int32_t (PROFILE_HANDLER_CALL *GetInt)(ProfileHandler* self, const char* section, const char* key, int32_t defaultValue);
  /* Writes to *outCount the number of commas in the value plus one (1 for
   * the empty value; at most PROFILE_MAX_LIST_VALUE_LENGTH + 1) and returns
   * 1; when `outInts` is not null it fills that many entries: the numbers
   * of the fields in order, then 0 for the empty fields ("1,,3" gives 1, 3,
   * 0). `outInts` may be null, to learn the count first. Returns 0 with
   * *outCount 0 when the key is missing. */
  ProfileTruth (PROFILE_HANDLER_CALL *GetIntList)(ProfileHandler* self, int32_t* outInts, const char* section, const char* key, int32_t* outCount);
  /* Splits the value, cleaned once more (a ';' that "\;" left cuts it now),
   * at the commas outside double quotes (a quote flips the state, across
   * items); each item loses one leading and one trailing double quote and
   * its trailing spaces, and keeps its whole length. Writes the item count
   * to *outCount and the size the longest item needs, NUL included, to
   * *outMaxLen, and returns 1. When `outStrings` is not null, copies item i
   * to outStrings[i], each of which must hold *outMaxLen bytes. `outStrings`
   * may be null, to learn the sizes first. Returns 0 with *outCount 0 when
   * the key is missing or its value is empty. */
  ProfileTruth (PROFILE_HANDLER_CALL *GetStringList)(ProfileHandler* self, char** outStrings, const char* section, const char* key, int32_t* outCount, int32_t* outMaxLen);

  /* 13-17: writing values into the text. Each leaves the index as it was
   * and returns what SetString returns. */

  /* Sets `key` in the first section named `section` to `value`, written
   * whole and unchanged (no quoting or escaping), and returns 1. A section
   * that does not exist is appended as CR LF, "[section]", CR LF,
   * "key=value", CR LF (also to a handler that holds no text); a key that
   * does not exist goes in at the body's start, "key=value" CR LF. An
   * existing key is searched for in the body, up to a line that begins
   * with '[', as the key directly before a '=' and behind a line break or a
   * space ("k = 1" is not key k's line; "a=x k=1" is); its old value, up to
   * the line end, is overwritten in place, and what a shorter value leaves
   * is blanked with spaces.
   *
   * Returns 1 and changes nothing, dirty state included, when the index
   * holds a value equal to `value` with case folded (A-Z only; on
   * Windows as lstrcmpiA compares) and of at most 1023 characters, even if
   * the text has been edited since. Returns 0, changing nothing, for a
   * null `value`, a CR or LF in any of the three strings (the line would
   * split), or exhausted memory. */
  ProfileTruth (PROFILE_HANDLER_CALL *SetString)(ProfileHandler* self, const char* section, const char* key, const char* value);
  /* SetString with the value in decimal. */
  ProfileTruth (PROFILE_HANDLER_CALL *SetInt)(ProfileHandler* self, const char* section, const char* key, int32_t value);
  /* SetString with "left,top,right,bottom" in decimal. */
  ProfileTruth (PROFILE_HANDLER_CALL *SetRect)(ProfileHandler* self, const char* section, const char* key, int32_t left, int32_t top, int32_t right, int32_t bottom);
  /* SetString with "x,y" in decimal. */
  ProfileTruth (PROFILE_HANDLER_CALL *SetPoint)(ProfileHandler* self, const char* section, const char* key, int32_t x, int32_t y);
  /* SetString with values[0..count-1] in decimal, joined by commas, any
   * number of them; a count of 0 or less writes the empty value, and
   * `values` may then be null. */
  ProfileTruth (PROFILE_HANDLER_CALL *SetIntList)(ProfileHandler* self, const char* section, const char* key, const int32_t* values, int32_t count);

  /* 18-23: scanning the text as it is now, except HasSection. */

  /* Returns the body of the first section named `section`: the first byte
   * behind its ']' and the CR, LF, space and tab bytes after it, possibly
   * the text's closing NUL. Returns NULL when there is none or no text. */
  const char* (PROFILE_HANDLER_CALL *FindSection)(ProfileHandler* self, const char* section);
  /* Walks on from `from` (NULL: the text start; else a position in the
   * text, up to its closing NUL, taken as a line start) to the first '[' at
   * a line start, or behind such a '[', followed by `prefix`, and returns
   * the position behind the prefix. Unlike the section count, a '[' whose
   * line holds no ']' qualifies. Passing the result back as `from` finds
   * the next one. Returns NULL when there is none, no text, or `from` lies
   * outside the text. */
  const char* (PROFILE_HANDLER_CALL *FindNextSection)(ProfileHandler* self, const char* prefix, const char* from);
  /* Returns the number of section headers, 0 when no text is held. */
  int32_t (PROFILE_HANDLER_CALL *GetSectionCount)(ProfileHandler* self);
  /* Returns 1 for 0 <= index < GetSectionCount and copies that header's
   * name, which may have any length, to `out`, cut to outSize - 1
   * characters and a NUL; an outSize of 0 or less writes nothing. Returns 0
   * for any other index. */
  ProfileTruth (PROFILE_HANDLER_CALL *GetSectionName)(ProfileHandler* self, int32_t index, char* out, int32_t outSize);
  /* Returns 1 when the index holds a section named `section`. A header
   * name longer than PROFILE_MAX_NAME_LENGTH is indexed by its first
   * PROFILE_MAX_NAME_LENGTH characters. */
  ProfileTruth (PROFILE_HANDLER_CALL *HasSection)(ProfileHandler* self, const char* section);
  /* Returns 1 for key line `index` of the first section named `section`,
   * counting from 0 in text order. Every line of the body whose part
   * before its first '=' (or whole line) is not empty counts, comment lines
   * too; a longer line counts as pieces (PROFILE_MAX_KEY_LINE_LENGTH).
   * Copies the key, with comment cut at ';' and spaces trimmed but quotes
   * kept, to `outKey` as GetSectionName copies a name. `outValue` may be
   * null; else, when valueSize >= 1, receives the raw value behind the '='
   * up to the line end, or the empty string when the line has no '=' or
   * the value does not fit. Returns 0, writing nothing, when the section or
   * the line does not exist. */
  ProfileTruth (PROFILE_HANDLER_CALL *GetKeyAt)(ProfileHandler* self, const char* section, int32_t index, char* outKey, int32_t keySize, char* outValue, int32_t valueSize);

  /* 24: the text. */

  /* Returns the text in memory, plain (deciphered), followed by a NUL, or
   * NULL when none is held. The text itself may hold NUL bytes; its
   * length is not reported. */
  const char* (PROFILE_HANDLER_CALL *GetText)(ProfileHandler* self);

  /* 25-28: deleting, saving and rebuilding the index. */

  /* Removes the first section named `section`: from its '[' up to the
   * next '[' behind the body start, wherever that stands (also inside a
   * value), or to the end of the text. Returns 1 and makes the handler
   * dirty, or 0 when there is no such section. The index stays as it was. */
  ProfileTruth (PROFILE_HANDLER_CALL *DeleteSection)(ProfileHandler* self, const char* section);
  /* Writes the text to the file remembered by Open, enciphered again under
   * the same key-table entry when it was loaded enciphered, and returns 1:
   * the bytes go to a new file beside it, which is flushed to disk and
   * renamed over the old one (on POSIX systems keeping its permission
   * bits; a symbolic link stays and its target is replaced). The handler is then clean and
   * the index rebuilt if the text changed since it was built (when memory
   * for that runs out, the index is cleared and the result is still 1).
   *
   * Returns 1 without writing when the handler is clean. Returns 0, with
   * the file as it was and the handler still dirty, when there is no file
   * (none opened, or the last Open failed), no text is held, the key-table
   * entry is missing, another handle holds the file open, or any step of
   * the write fails. */
  ProfileTruth (PROFILE_HANDLER_CALL *Save)(ProfileHandler* self);
  /* Removes the line of `key` in the first section named `section`, found
   * as SetString finds it, with every line break that follows; on the
   * text's first line ("[S] k=1") from the key's first character on, so
   * the header stays. Returns 1 and makes the handler dirty, or 0 when
   * there is no such line. The index stays as it was. */
  ProfileTruth (PROFILE_HANDLER_CALL *DeleteKey)(ProfileHandler* self, const char* section, const char* key);
  /* Rebuilds the index from the text held now, when that changed since the
   * index was built; the file is not read again. Returns the number of
   * sections, or 0 with the index cleared (lookups find nothing) when
   * memory runs out. */
  int32_t (PROFILE_HANDLER_CALL *Reload)(ProfileHandler* self);
} ProfileHandlerInterface;

/* What a host sees of a handler: its first field points to the table.
 * The handler's other fields are private to the module. */
struct ProfileHandler {
  const ProfileHandlerInterface* vtable;
};

/* The exported functions, plain C under undecorated names. */

/* With *index == -1, writes the number of object types, 1, to *index
 * (objectType and objectInfo may then be null). With *index == 0, writes
 * ObjectTypeProfile to *objectType and 1 to *objectInfo. Returns 1 for
 * these; 0, writing nothing, for any other index. */
PROFILE_HANDLER_EXPORT ProfileTruth GetSupportedObjects(int32_t* index, int32_t* objectType, int32_t* objectInfo);
/* For ObjectTypeProfile stores a new handler, holding no text and no
 * file, at *object and returns 1; the handler is NULL when memory is
 * exhausted. Returns 0, writing nothing, for any other type. */
PROFILE_HANDLER_EXPORT ProfileTruth QueryVorlaInterface(int32_t objectType, ProfileHandler** object);
/* For ObjectTypeProfile destroys the handler without saving (NULL is
 * accepted) and returns 1; pointers into its text become invalid. Returns
 * 0, destroying nothing, for any other type. */
PROFILE_HANDLER_EXPORT ProfileTruth KillInterface(int32_t objectType, ProfileHandler* object);

/* Function pointer types for hosts that look the exports up by name. */
typedef ProfileTruth (*GetSupportedObjectsFn)(int32_t*, int32_t*, int32_t*);
typedef ProfileTruth (*QueryVorlaInterfaceFn)(int32_t, ProfileHandler**);
typedef ProfileTruth (*KillInterfaceFn)(int32_t, ProfileHandler*);

#ifdef __cplusplus
}
#endif

#endif /* PROFILE_HANDLER_H */
