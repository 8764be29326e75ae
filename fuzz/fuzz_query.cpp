// Fuzz target: arbitrary bytes loaded with OpenMemory (with or without a
// passphrase), then a run of query operations whose arguments come from
// the rest of the input. Queries must answer as the literal section walk
// does, stay inside the buffers they are given, and change nothing.
//
// Input: the text first (its length is taken from the input's end), then
// the passphrase choice and the queries.
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzzing;
  FuzzedDataProvider in(data, size);
  const std::string text = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<std::size_t>(0, in.remaining_bytes()));

  ::ProfileHandler* host = nullptr;
  Check(QueryVorlaInterface(ObjectTypeProfile, &host) == 1 && host != nullptr, "no handler");
  profile::Handler& handler = *profile::FromHost(host);
  const ProfileHandlerInterface& vt = *host->vtable;

  std::string passphrase;
  const char* passphraseArg = nullptr;
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: passphraseArg = ""; break;
    case 1: passphrase = in.ConsumeRandomLengthString(80); passphraseArg = passphrase.c_str(); break;
    default: break;
  }
  const std::int32_t sections =
      vt.OpenMemory(host, text.data(), static_cast<std::uint32_t>(text.size()), passphraseArg);
  Check(handler.HoldsText() && handler.View().length == text.size(), "OpenMemory did not take the whole block");
  if (passphraseArg == nullptr) Check(TextOf(handler) == text, "OpenMemory changed the bytes without a passphrase");
  Check(sections == vt.GetSectionCount(host), "OpenMemory's count differs from GetSectionCount");
  Check(!handler.IsDirty(), "OpenMemory made the handler dirty");
  CheckInvariants(handler);
  const ReferenceIndex reference(handler);
  reference.CheckEquals(handler);
  reference.CheckKeyAt(handler);

  const std::string loaded = TextOf(handler);
  Arguments args(in);
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    RunQuery(handler, reference, args);
    Check(handler.HoldsText() && TextOf(handler) == loaded, "a query changed the text");
    Check(!handler.IsDirty(), "a query made the handler dirty");
  }
  CheckInvariants(handler);
  KillInterface(ObjectTypeProfile, host);
  return 0;
}
