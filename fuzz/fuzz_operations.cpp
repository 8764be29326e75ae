// Fuzz target: sequences of operations decoded from the input, on one
// handler and on files in a scratch folder whose names select every
// key-table entry. After each step the handler's invariants are checked
// (fuzz_support.h), and each operation is checked against what it
// promises: edits that report failure change nothing, a text that changed
// leaves the handler dirty, Save writes exactly the text (enciphered when
// the file was) or leaves the file as it was, a load puts exactly the
// file's bytes in place, and no temporary file is ever left behind.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "crypto/detection.h"
#include "crypto/key_table.h"
#include "crypto/passphrase_cipher.h"
#include "fuzz_support.h"
#include "platform/win32.h"

namespace {

using namespace fuzzing;
using profile::Handler;

// Path of the scratch folder, without a trailing slash. LLVMFuzzerInitialize sets it once and all
// runs in the process share it, so EmptyFolder has to separate one run from the next.
std::string folder;

// 's' five from the end and 'c' last; 'c' last; 't' last; other; and two
// upper-case spellings, which Open lower-cases to choose the passphrase.
const char* const kNames[] = {"s.abc", "k.c", "k.txt", "k.ini", "S.ABC", "K.TXT"};

std::string PathOf(const std::string& name) { return folder + "/" + name; }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A file that cannot be opened gives the same empty string as an empty file; callers that must
// tell the two apart ask Exists first.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Hands back a finished set, so EmptyFolder can remove entries without changing a folder that is
// still being read. A folder that cannot be opened counts as empty.
std::set<std::string> FolderEntries() {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
    }
    ::closedir(dir);
  }
  return names;
}

void EmptyFolder() {
  for (const std::string& name : FolderEntries()) {
    const std::string path = PathOf(name);
    if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
  }
}

// The bytes as enciphered (or deciphered) under the entry `name` selects.
std::string Transformed(const char* name, std::string bytes) {
  const std::string* passphrase = crypto::ConfiguredKeyTable().Find(crypto::SelectPassphrase(name));
  // Tested before the pointer is used, since Find gives null for an entry the table lacks.
  Check(passphrase != nullptr, "the key table lacks an entry", name);
  crypto::TransformWithPassphrase(reinterpret_cast<const unsigned char*>(passphrase->data()),
                                  static_cast<std::uint32_t>(passphrase->size()),
                                  reinterpret_cast<unsigned char*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
  // The parameter is a copy, transformed in place. Each call restarts the keystream, so a second
  // pass under the same name gives the first bytes back.
  return bytes;
}

// What a file holds for the handler's text: the text, or its enciphered form.
std::string StoredForm(Handler& handler) {
  const std::string text = TextOf(handler);
  // The handler's text is the deciphered form, so it has to be enciphered again before it can be
  // compared with the bytes of an encrypted file.
  return handler.IsEncrypted() ? Transformed(handler.FileName(), text) : text;
}

// One handler driven through one input, with the model it is held against: reference_ for the
// index and known_ for the folder. Step runs one operation; the private methods each do one kind
// and check its promises.
class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in), args_(in) {
    Check(QueryVorlaInterface(ObjectTypeProfile, &host_) == 1 && host_ != nullptr, "no handler");
    handler_ = profile::FromHost(host_);
    reference_ = std::make_unique<ReferenceIndex>(*handler_);
    for (const char* name : kNames) known_.insert(name);
  }
  ~Session() { KillInterface(ObjectTypeProfile, host_); }
  // The destructor kills host_, so a copy would kill the same handler twice.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Takes the text and flags before the operation, because the checks afterwards compare against
  // them, then ends with CheckInvariants whether the operation succeeded or failed.
  void Step() {
    const std::string before = TextOf(*handler_);
    const bool hadText = handler_->HoldsText();
    const bool dirtyBefore = handler_->IsDirty();
    const int operation = in_.ConsumeIntegralInRange<int>(0, 15);
    switch (operation) {
      case 0: PlantFile(); break;
      case 1: OpenFile(PathOf(in_.PickValueInArray(kNames))); break;
      case 2: OpenBadPath(); break;
      case 3: OpenMemory(); break;
      case 4: OpenMemoryFromOwnText(); break;
      case 5: {
        const std::string section = Name(), key = Name();
        const char* value = NullableValue();
        Edit(vt().SetString(host_, section.c_str(), key.c_str(), value), before, dirtyBefore);
        break;
      }
      case 6: {
        const std::string section = Name(), key = Name();
        Edit(vt().SetInt(host_, section.c_str(), key.c_str(), args_.Int()), before, dirtyBefore);
        break;
      }
      case 7: {
        const std::string section = Name(), key = Name();
        // Drawn in one declaration, where the order is left to right. As arguments of the call
        // they would be drawn in an unspecified order, and one input could mean different
        // rectangles under different compilers.
        const std::int32_t left = args_.Int(), top = args_.Int(), right = args_.Int(), bottom = args_.Int();
        Edit(vt().SetRect(host_, section.c_str(), key.c_str(), left, top, right, bottom), before, dirtyBefore);
        break;
      }
      case 8: {
        const std::string section = Name(), key = Name();
        const std::int32_t x = args_.Int(), y = args_.Int();
        Edit(vt().SetPoint(host_, section.c_str(), key.c_str(), x, y), before, dirtyBefore);
        break;
      }
      case 9: SetIntList(before, dirtyBefore); break;
      case 10: {
        const std::string section = Name();
        Edit(vt().DeleteSection(host_, section.c_str()), before, dirtyBefore);
        break;
      }
      case 11: {
        const std::string section = Name(), key = Name();
        Edit(vt().DeleteKey(host_, section.c_str(), key.c_str()), before, dirtyBefore);
        break;
      }
      case 12: {
        const std::int32_t sections = vt().Reload(host_);
        Check(sections == vt().GetSectionCount(host_), "Reload's count differs from GetSectionCount");
        Check(TextOf(*handler_) == before && handler_->IsDirty() == dirtyBefore, "Reload changed the text or dirty");
        Rebuilt();
        break;
      }
      case 13: Save(false); break;
      case 14: Save(true); break;
      default:
        // reference_ may be older than the text here: edits change the text but not the index, so
        // lookups are held to the last rebuild and text queries to the current text.
        RunQuery(*handler_, *reference_, args_);
        Check(TextOf(*handler_) == before && handler_->HoldsText() == hadText, "a query changed the text");
        Check(handler_->IsDirty() == dirtyBefore, "a query changed dirty");
        break;
    }
    CheckInvariants(*handler_);
  }

 private:
  const ProfileHandlerInterface& vt() const { return *host_->vtable; }

  // The index was rebuilt: it must hold what the literal reader reads in
  // the text now, and lookups answer from it until the next rebuild,
  // whatever is edited.
  void Rebuilt() {
    reference_ = std::make_unique<ReferenceIndex>(*handler_);
    reference_->CheckEquals(*handler_);
    CheckIndexEqualsBuild(*handler_);
    // This check combines body offsets stored in reference_ with the handler's present text, so it
    // is valid only here, before an edit can move the text.
    reference_->CheckKeyAt(*handler_);
  }
  std::string Name() { return args_.Name(*handler_); }

  const char* NullableValue() {
    if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) return nullptr;
    // Kept in a member because the returned pointer must stay valid until the edit has used it;
    // the next non-null value overwrites it.
    value_ = args_.Value();
    return value_.c_str();
  }

  // Puts bytes into one of the files, as they are or enciphered under the
  // entry its name selects.
  void PlantFile() {
    const char* name = in_.PickValueInArray(kNames);
    std::string bytes = in_.ConsumeRandomLengthString(512);
    // Open chooses the passphrase by the lower-cased name, so bytes for S.ABC are enciphered under
    // the entry that s.abc selects.
    if (in_.ConsumeBool()) bytes = Transformed(LowerCased(name).c_str(), bytes);
    WriteAll(PathOf(name), bytes);
  }

  static std::string LowerCased(std::string name) {
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return name;
  }

  // Serves good and bad paths alike: either result 0 with the file's content as text, or result 1
  // with no text. For a missing file `stored` is empty, so an Open that succeeds there must give
  // an empty text.
  void OpenFile(const std::string& path) {
    const bool dirtyBefore = handler_->IsDirty();
    const bool existed = Exists(path);
    const std::string stored = existed ? ReadAll(path) : std::string();
    const std::int32_t result = vt().Open(host_, path.c_str());
    Check(handler_->IsDirty() == dirtyBefore, "Open changed dirty");
    if (result != 0) {
      Check(result == 1, "Open returned neither 0 nor 1");
      // There is no Rebuilt on this way out: reference_ stays as it was, and later lookups are
      // still held to the index of the last rebuild.
      Check(!handler_->HoldsText() && handler_->View().length == 0, "a failed Open left a text");
      return;
    }
    Check(handler_->HoldsText(), "Open succeeded without a text");
    Check(ReadAll(path) == stored, "Open changed the file", path);
    Check(StoredForm(*handler_) == stored, "Open's text is not the file's content", path);
    Rebuilt();
  }

  // Paths at and beyond PROFILE_MAX_PATH_LENGTH, a folder, a missing folder.
  void OpenBadPath() {
    std::string path;
    switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: path = folder; break;
      case 1: path = folder + "/missing/k.ini"; break;
      default: {
        const std::size_t length = PROFILE_MAX_PATH_LENGTH - 1 + in_.ConsumeIntegralInRange<std::size_t>(0, 3);
        // Fills the path to exactly `length` characters: the folder, one slash, and length -
        // folder.size() - 1 times 'p'. With a folder of 28 characters the name gets length - 29.
        path = folder + "/" + std::string(length - folder.size() - 1, 'p');
        // A path within the limit may become a real file, so its name is added to those Save
        // accepts in the folder. Longer names stay out and would be reported there.
        if (length <= PROFILE_MAX_PATH_LENGTH) known_.insert(path.substr(folder.size() + 1));
        break;
      }
    }
    OpenFile(path);
    if (path.size() >= profile::kMaxPath) Check(!Exists(path), "Open made a file under an overlong path");
  }

  void OpenMemory() {
    const std::string bytes = in_.ConsumeRandomLengthString(512);
    const bool deciphered = in_.ConsumeBool();
    const std::int32_t sections =
        vt().OpenMemory(host_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), deciphered ? "" : nullptr);
    // With a passphrase the bytes may change but their number may not, so the length is compared
    // in both cases.
    Check(handler_->HoldsText() && handler_->View().length == bytes.size(), "OpenMemory did not take the block");
    if (!deciphered) Check(TextOf(*handler_) == bytes, "OpenMemory changed the bytes");
    Check(sections == vt().GetSectionCount(host_), "OpenMemory's count differs from GetSectionCount");
    Rebuilt();
  }

  // The block may lie inside the handler's own text.
  void OpenMemoryFromOwnText() {
    if (!handler_->HoldsText()) return;
    const std::uint32_t offset = in_.ConsumeIntegralInRange<std::uint32_t>(0, handler_->View().length);
    // Bounded by what is left behind the offset, so the block stays inside the text: with 10 bytes
    // and offset 4 the length is 0 to 6.
    const std::uint32_t length = in_.ConsumeIntegralInRange<std::uint32_t>(0, handler_->View().length - offset);
    // Copied before the call, since OpenMemory replaces the text that the block points into.
    const std::string expected(handler_->View().data + offset, length);
    vt().OpenMemory(host_, handler_->View().data + offset, length, nullptr);
    Check(TextOf(*handler_) == expected, "OpenMemory from inside the text copied wrongly");
    Rebuilt();
  }

  void SetIntList(const std::string& before, bool dirtyBefore) {
    const std::string section = Name(), key = Name();
    const std::int32_t count = in_.PickValueInArray({-1, 0, 1, 2, 3, 4, 21, 22, 40, 100});
    // Exactly `count` ints on the heap, so a read past the list leaves the allocation and a memory
    // checker can see it. Counts of -1 and 0 pass null instead.
    std::unique_ptr<std::int32_t[]> list(new std::int32_t[static_cast<std::size_t>(count > 0 ? count : 0)]);
    for (std::int32_t i = 0; i < count; ++i) list[static_cast<std::size_t>(i)] = args_.Int();
    Edit(vt().SetIntList(host_, section.c_str(), key.c_str(), count > 0 ? list.get() : nullptr, count), before,
         dirtyBefore);
  }

  // Holds an edit to its result: 0 means text and dirty are as before, 1 with a changed text means
  // dirty is set. Success with an equal text is accepted with either flag. reference_ is left
  // alone, since edits do not rebuild the index.
  void Edit(ProfileTruth result, const std::string& before, bool dirtyBefore) {
    Check(result <= 1, "an edit returned neither 0 nor 1");
    const std::string after = TextOf(*handler_);
    if (result == 0) {
      Check(after == before && handler_->IsDirty() == dirtyBefore, "a failed edit changed the text or dirty", after);
    } else if (after != before) {
      Check(handler_->IsDirty(), "an edit changed the text and left the handler clean");
    }
  }

  // A save, with the file held open by another handle when `held`.
  void Save(bool held) {
    const std::string path = handler_->IoPath();
    const bool existed = !path.empty() && Exists(path);
    const std::string stored = existed ? ReadAll(path) : std::string();
    const std::string before = TextOf(*handler_);
    const bool dirtyBefore = handler_->IsDirty();
    platform::HANDLE holder = platform::INVALID_HANDLE_VALUE;
    if (held && existed) {
      // Share mode 0 refuses every other open while this handle lives. If the open itself fails,
      // holder stays invalid and the save is judged as an ordinary one.
      holder = platform::CreateFileA(path.c_str(), platform::GENERIC_READ, 0, nullptr, platform::OPEN_EXISTING,
                                     platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    const ProfileTruth saved = vt().Save(host_);
    if (holder != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(holder);

    Check(TextOf(*handler_) == before, "Save changed the text");
    // A file that existed must still be there with the same bytes; one that did not must still be
    // missing. With an empty path there is no file to look at, which counts as unchanged.
    const bool fileUnchanged = !existed ? !Exists(path) || path.empty() : Exists(path) && ReadAll(path) == stored;
    // A clean handler has nothing to write, so Save must return 1 without touching the file, even
    // while another handle holds it.
    if (!dirtyBefore) {
      Check(saved == 1 && !handler_->IsDirty(), "Save of a clean handler did not return 1");
      Check(fileUnchanged, "Save of a clean handler touched the file", path);
    } else if (saved == 1) {
      Check(holder == platform::INVALID_HANDLE_VALUE, "Save wrote a file another handle held");
      Check(!handler_->IsDirty(), "Save returned 1 and left dirty set");
      Check(ReadAll(path) == StoredForm(*handler_), "the saved file is not the text", path);
      // A save that wrote also rebuilds the index, so the model follows; the clean and the failed
      // save leave reference_ as it is.
      Rebuilt();
    } else {
      Check(saved == 0, "Save returned neither 0 nor 1");
      Check(handler_->IsDirty(), "a failed Save cleared dirty");
      Check(fileUnchanged, "a failed Save changed the file", path);
    }
    for (const std::string& name : FolderEntries()) {
      Check(known_.count(name) == 1, "a file was left behind in the folder", name);
    }
  }

  // args_ draws from this same provider, so the order of all draws in Session decides what an
  // input means; moving one changes how stored inputs are read.
  FuzzedDataProvider& in_;
  Arguments args_;
  ::ProfileHandler* host_ = nullptr;
  Handler* handler_ = nullptr;
  // Names that may be in the folder after a save: kNames plus those OpenBadPath adds.
  std::set<std::string> known_;
  std::string value_;
  std::unique_ptr<ReferenceIndex> reference_;  // the index as of the last rebuild
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system where there is one: saves flush to disk, and
  // there that costs nothing.
  std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/profile-fuzz-XXXXXX" : "/tmp/profile-fuzz-XXXXXX";
  // mkdtemp writes the real name over the X's, so `pattern` is copied to folder only after this
  // call.
  Check(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
  folder = pattern;
  ::setenv("PROFILE_HANDLER_KEYS", PROFILE_HANDLER_SOURCE_DIR "/crypto/default.keys", 1);
  // Emptied first, because rmdir removes only an empty folder. Fail ends in std::abort, which
  // skips exit handlers, so the folder is left in place after a failed check.
  std::atexit([] {
    EmptyFolder();
    ::rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Files from the previous input would make this run depend on it, and a failure could not be
  // repeated from its input alone.
  EmptyFolder();
  FuzzedDataProvider in(data, size);
  Session session(in);
  // Ends after 48 steps or when the input is used up, whichever comes first.
  for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) session.Step();
  return 0;
}
