// The handler's interface table. Each entry refuses a null pointer that
// it needs (returning its failure result), forwards to the handler and
// keeps every exception inside the module: an operation that fails that
// way reports its failure result.
#include "profile/profile_handler.h"
#include "values/typed_values.h"

namespace profile {
namespace {

// Adapts the handler's C++ methods to a flat table of C-style functions that take the host's
// handler pointer first. A call checks the pointers it needs, turns the host pointer into a
// `Handler`, runs the method or a `values` helper, and turns a bool answer into 1 or 0. Lookups
// through the index and edits use the handler as it stands, while entries that walk the text have
// waiting lines placed first. No state lives here: everything that lasts between calls belongs to
// the handler.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    // The function is noexcept, so an exception passing this point would end the process.
    // `failure` was evaluated before the body ran and cannot throw here.
    return failure;
  }
}

// The result of `FromHost` is dereferenced unchecked, so the host pointer must belong to a live
// handler.
Handler& Self(::ProfileHandler* host) { return *FromHost(host); }
// The handler with its pending key lines placed, for the entries that
// read the text itself.
Handler& Placed(::ProfileHandler* host) {
  Handler& handler = *FromHost(host);
  // SetString may leave new lines waiting outside the text. A walk over the text would miss them,
  // and placing them moves the text, so it comes before any position is taken.
  handler.PlacePendingLines();
  return handler;
}

// Pointers the caller must give; a null one fails the call instead of
// being read or written through.
template <typename... Pointers>
bool Given(const Pointers*... pointers) {
  // Folds the checks with &&, so one null among them makes the whole answer false: a valid section
  // with a null key gives false.
  return ((pointers != nullptr) && ...);
}
ProfileTruth Truth(bool value) { return value ? 1 : 0; }

ProfileHResult PROFILE_HANDLER_CALL QueryInterface(::ProfileHandler*, const void*, void**) { return PROFILE_E_NOTIMPL; }
// No references are counted, so AddRef and Release have no effect on how long the handler lives.
uint32_t PROFILE_HANDLER_CALL AddRef(::ProfileHandler*) { return 0; }
uint32_t PROFILE_HANDLER_CALL Release(::ProfileHandler*) { return 0; }

int32_t PROFILE_HANDLER_CALL Open(::ProfileHandler* h, const char* path) {
  // A null path is deliberately let through: `Handler::Open` answers it with 1, but also drops the
  // held text and blocks Save until an Open succeeds. Success is 0.
  return Guarded<int32_t>(1, [&] { return Self(h).Open(path); });
}
int32_t PROFILE_HANDLER_CALL OpenMemory(::ProfileHandler* h, const void* data, uint32_t length, const char* passphrase) {
  // Success is the header count, which may be 0, so failure has to be negative. Null data is
  // accepted with length 0, and a null passphrase means the bytes are taken as they are.
  return Guarded<int32_t>(-1, [&] { return Self(h).OpenMemory(data, length, passphrase); });
}
ProfileTruth PROFILE_HANDLER_CALL GetString(::ProfileHandler* h, const char* section, const char* key, char* out,
                                            int32_t outSize) {
  // `Handler::GetString` checks the names itself but writes through `out` unchecked. The size must
  // also cover the NUL: a value of 5 characters needs `outSize` 6 or more, otherwise the result is
  // 0 and nothing is written.
  if (!Given(section, key, out)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(Self(h).GetString(section, key, out, outSize)); });
}
ProfileTruth PROFILE_HANDLER_CALL GetRect(::ProfileHandler* h, const char* section, const char* key, int32_t* out) {
  if (!Given(section, key, out)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(values::GetRect(Self(h), section, key, out)); });
}
ProfileTruth PROFILE_HANDLER_CALL GetPoint(::ProfileHandler* h, const char* section, const char* key, int32_t* out) {
  if (!Given(section, key, out)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(values::GetPoint(Self(h), section, key, out)); });
}
ProfileTruth PROFILE_HANDLER_CALL GetColor(::ProfileHandler* h, const char* section, const char* key, uint32_t* out) {
  if (!Given(section, key, out)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(values::GetColor(Self(h), section, key, out)); });
}
int32_t PROFILE_HANDLER_CALL GetInt(::ProfileHandler* h, const char* section, const char* key, int32_t fallback) {
  // The fallback doubles as the failure result, so a caller cannot tell a null name or an
  // exception from a stored value equal to it.
  if (!Given(section, key)) return fallback;
  return Guarded<int32_t>(fallback, [&] { return values::GetInt(Self(h), section, key, fallback); });
}
ProfileTruth PROFILE_HANDLER_CALL GetIntList(::ProfileHandler* h, int32_t* outInts, const char* section,
                                             const char* key, int32_t* outCount) {
  // `outInts` is not among the required pointers and reaches the helper even when null; the count
  // is required.
  if (!Given(section, key, outCount)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(values::GetIntList(Self(h), outInts, section, key, outCount)); });
}
ProfileTruth PROFILE_HANDLER_CALL GetStringList(::ProfileHandler* h, char** outStrings, const char* section,
                                                const char* key, int32_t* outCount, int32_t* outMaxLen) {
  if (!Given(section, key, outCount, outMaxLen)) return 0;
  return Guarded<ProfileTruth>(
      0, [&] { return Truth(values::GetStringList(Self(h), outStrings, section, key, outCount, outMaxLen)); });
}
ProfileTruth PROFILE_HANDLER_CALL SetString(::ProfileHandler* h, const char* section, const char* key,
                                            const char* value) {
  // `value` is left out because `Handler::SetString` refuses a null one itself, whereas it scans
  // both names for line breaks without a null check.
  if (!Given(section, key)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(Self(h).SetString(section, key, value)); });
}
ProfileTruth PROFILE_HANDLER_CALL SetInt(::ProfileHandler* h, const char* section, const char* key, int32_t value) {
  if (!Given(section, key)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(values::SetInt(Self(h), section, key, value)); });
}
ProfileTruth PROFILE_HANDLER_CALL SetRect(::ProfileHandler* h, const char* section, const char* key, int32_t left,
                                          int32_t top, int32_t right, int32_t bottom) {
  if (!Given(section, key)) return 0;
  return Guarded<ProfileTruth>(
      0, [&] { return Truth(values::SetRect(Self(h), section, key, left, top, right, bottom)); });
}
ProfileTruth PROFILE_HANDLER_CALL SetPoint(::ProfileHandler* h, const char* section, const char* key, int32_t x,
                                           int32_t y) {
  if (!Given(section, key)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(values::SetPoint(Self(h), section, key, x, y)); });
}
ProfileTruth PROFILE_HANDLER_CALL SetIntList(::ProfileHandler* h, const char* section, const char* key,
                                             const int32_t* list, int32_t count) {
  if (!Given(section, key)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(values::SetIntList(Self(h), section, key, list, count)); });
}
const char* PROFILE_HANDLER_CALL FindSection(::ProfileHandler* h, const char* section) {
  // The result points into the handler's own text, so a later edit that moves the text leaves it
  // stale.
  return Guarded<const char*>(nullptr, [&] { return Placed(h).FindSection(section); });
}
const char* PROFILE_HANDLER_CALL FindNextSection(::ProfileHandler* h, const char* prefix, const char* from) {
  return Guarded<const char*>(nullptr, [&] { return Placed(h).FindNextSection(prefix, from); });
}
int32_t PROFILE_HANDLER_CALL GetSectionCount(::ProfileHandler* h) {
  // A failure gives 0, the same answer as a text without sections.
  return Guarded<int32_t>(0, [&] { return Placed(h).GetSectionCount(); });
}
ProfileTruth PROFILE_HANDLER_CALL GetSectionName(::ProfileHandler* h, int32_t index, char* out, int32_t outSize) {
  if (!Given(out)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(Placed(h).GetSectionName(index, out, outSize)); });
}
ProfileTruth PROFILE_HANDLER_CALL HasSection(::ProfileHandler* h, const char* section) {
  // Answered from the index, not the text, so nothing needs placing; a section added since the
  // last rebuild is not seen yet. A null name gives 0.
  return Guarded<ProfileTruth>(0, [&] { return Truth(Self(h).HasSection(section)); });
}
ProfileTruth PROFILE_HANDLER_CALL GetKeyAt(::ProfileHandler* h, const char* section, int32_t index, char* outKey,
                                           int32_t keySize, char* outValue, int32_t valueSize) {
  // `outValue` may be null and is passed on as it is; only the key's buffer is required.
  if (!Given(section, outKey)) return 0;
  return Guarded<ProfileTruth>(
      0, [&] { return Truth(Placed(h).GetKeyAt(section, index, outKey, keySize, outValue, valueSize)); });
}
// Placing first makes the returned text include the lines SetString left waiting.
const char* PROFILE_HANDLER_CALL GetText(::ProfileHandler* h) { return Placed(h).View().data; }
ProfileTruth PROFILE_HANDLER_CALL DeleteSection(::ProfileHandler* h, const char* section) {
  // `Self` is enough here, since `Handler::DeleteSection` places the waiting lines before it looks
  // for the header.
  return Guarded<ProfileTruth>(0, [&] { return Truth(Self(h).DeleteSection(section)); });
}
ProfileTruth PROFILE_HANDLER_CALL Save(::ProfileHandler* h) {
  // Also reports 1 when nothing has changed since the last save, without touching the file.
  return Guarded<ProfileTruth>(0, [&] { return Truth(Self(h).Save()); });
}
ProfileTruth PROFILE_HANDLER_CALL DeleteKey(::ProfileHandler* h, const char* section, const char* key) {
  if (!Given(section, key)) return 0;
  return Guarded<ProfileTruth>(0, [&] { return Truth(Self(h).DeleteKey(section, key)); });
}
int32_t PROFILE_HANDLER_CALL Reload(::ProfileHandler* h) {
  // Returns the header count after bringing the index up to date. Running out of memory also gives
  // 0, and the index is then dropped, so lookups fail until a rebuild succeeds.
  return Guarded<int32_t>(0, [&] { return Self(h).Reload(); });
}

// Filled by position, so the order must follow the fields of `ProfileHandlerInterface`. The
// compiler catches only swaps of differing signatures: GetRect and GetPoint have the same one and
// could trade places unnoticed.
const ProfileHandlerInterface kInterfaceTable = {
    QueryInterface, AddRef,     Release,         Open,          OpenMemory,      GetString,      GetRect,
    GetPoint,       GetColor,   GetInt,          GetIntList,    GetStringList,   SetString,      SetInt,
    SetRect,        SetPoint,   SetIntList,      FindSection,   FindNextSection, GetSectionCount, GetSectionName,
    HasSection,     GetKeyAt,   GetText,         DeleteSection, Save,            DeleteKey,      Reload,
};

}  // namespace

// The same constant table serves all handlers, as each call names its handler in the first
// argument.
const ProfileHandlerInterface& InterfaceTable() { return kInterfaceTable; }

}  // namespace profile
