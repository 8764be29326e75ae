// profile_handler.hpp - a C++ host's view of the profile-handler module.
//
// Header-only, C++17 or later, on top of the C interface in
// profile_handler.h (which holds the contract of every entry):
//
//     std::string reason;
//     auto module = profile_handler::Module::Load("profile_handler.so", &reason);
//     if (!module) { std::fprintf(stderr, "%s\n", reason.c_str()); return 1; }
//     auto profile = module->NewHandler();
//     if (profile && profile->Open("setup.ini")) {
//       std::optional<std::string> width = profile->GetString("Window", "Width");
//       profile->SetInt("Window", "Width", 800);
//       profile->Save();
//       for (const std::string& section : profile->Sections()) { ... }
//     }
//
// Nothing here throws an exception of its own, and the module throws
// none: failures come back as false, std::nullopt or an empty range, so a
// host built with -fno-exceptions can use it. Only the standard library's
// std::bad_alloc can leave the strings and vectors that results are
// returned in.
//
// Strings go in as std::string_view and are copied to NUL-terminated
// strings for the module. A string that holds a NUL byte, which the module
// would take as its end, fails the call without reaching the module.
//
// Every Handler keeps its module loaded: the library is unloaded when the
// Module and the last Handler it made are gone, in any order. A Handler is
// used by one thread at a time.
#ifndef PROFILE_HANDLER_HPP
#define PROFILE_HANDLER_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "profile_handler.h"

namespace profile_handler {

struct Rect {
  std::int32_t left, top, right, bottom;
};
struct Point {
  std::int32_t x, y;
};

// One key line of a section, as GetKeyAt reports it: the key with comment
// cut and spaces trimmed, and the raw value behind the '='.
struct KeyLine {
  std::string key;
  std::string value;
};

namespace detail {

// A NUL-terminated copy of a string_view; invalid when the text holds a
// NUL byte, since the module would read only the part before it.
class CString {
 public:
  explicit CString(std::string_view text) : text_(text), valid_(text.find('\0') == std::string_view::npos) {}
  bool valid() const { return valid_; }
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
  bool valid_;
};

template <typename... Strings>
bool AllValid(const Strings&... strings) {
  return (strings.valid() && ...);
}

// The C string in `buffer` (filled by the module) as a std::string.
inline std::string Terminated(const std::vector<char>& buffer) {
  return std::string(buffer.data(), std::strlen(buffer.data()));
}

}  // namespace detail

class Handler;

// A loaded library, unloaded when the last owner lets go of it.
using LibraryOwner = std::shared_ptr<void>;

// An input range over items 0, 1, 2, ... that `fetch(index)` reads; it
// ends at the first index that `fetch` does not find. Each step asks the
// module, so the range sees the text as it is while it is walked.
template <typename Item, typename Fetch>
class IndexedRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = const Item*;
    using reference = const Item&;

    iterator() = default;  // the end
    reference operator*() const { return *item_; }
    pointer operator->() const { return &*item_; }
    iterator& operator++() {
      item_ = (*fetch_)(++index_);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.item_.has_value() == b.item_.has_value() && (!a.item_ || a.index_ == b.index_);
    }
    friend bool operator!=(const iterator& a, const iterator& b) { return !(a == b); }

   private:
    friend class IndexedRange;
    explicit iterator(const Fetch* fetch) : fetch_(fetch), item_((*fetch)(0)) {}

    const Fetch* fetch_ = nullptr;
    std::int32_t index_ = 0;
    std::optional<Item> item_;
  };

  explicit IndexedRange(Fetch fetch) : fetch_(std::move(fetch)) {}
  // Iterators read through this range: it must outlive them.
  iterator begin() const { return iterator(&fetch_); }
  iterator end() const { return iterator(); }

 private:
  Fetch fetch_;
};

// One handler of the module, destroyed without saving with this object.
// Movable, not copyable; a moved-from Handler may only be destroyed or
// assigned to.
class Handler {
 public:
  Handler(Handler&& other) noexcept
      : handler_(std::exchange(other.handler_, nullptr)), kill_(other.kill_), library_(std::move(other.library_)) {}
  Handler& operator=(Handler&& other) noexcept {
    if (this != &other) {
      Destroy();
      handler_ = std::exchange(other.handler_, nullptr);
      kill_ = other.kill_;
      library_ = std::move(other.library_);
    }
    return *this;
  }
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
  ~Handler() { Destroy(); }

  // The handler itself, for the entries this class does not wrap
  // (FindSection, FindNextSection, GetText).
  ProfileHandler* get() const { return handler_; }

  // Loading and saving.

  // True when the file at `path` is loaded (created empty if missing).
  bool Open(std::string_view path) {
    const detail::CString file(path);
    return file.valid() && table()->Open(handler_, file.c_str()) == 0;
  }
  // Loads a copy of `data`, deciphered under `passphrase` when one is
  // given, and returns the number of sections; std::nullopt when the
  // module refuses it or it is longer than PROFILE_MAX_TEXT_LENGTH.
  std::optional<std::int32_t> OpenMemory(std::string_view data,
                                         std::optional<std::string_view> passphrase = std::nullopt) {
    if (data.size() > PROFILE_MAX_TEXT_LENGTH) return std::nullopt;
    std::optional<detail::CString> key;
    if (passphrase) {
      key.emplace(*passphrase);
      if (!key->valid()) return std::nullopt;
    }
    const std::int32_t sections = table()->OpenMemory(handler_, data.data(), static_cast<std::uint32_t>(data.size()),
                                                      key ? key->c_str() : nullptr);
    if (sections < 0) return std::nullopt;
    return sections;
  }
  bool Save() { return table()->Save(handler_) != 0; }
  // Rebuilds the index from the text held now; returns the section count.
  std::int32_t Reload() { return table()->Reload(handler_); }

  // Reading values from the index.

  // The cleaned value, or std::nullopt when the key is not indexed.
  std::optional<std::string> GetString(std::string_view section, std::string_view key) const {
    const detail::CString name(section), entry(key);
    if (!detail::AllValid(name, entry)) return std::nullopt;
    std::vector<char> value(PROFILE_MAX_VALUE_LENGTH + 1);  // a cleaned value is never longer than the raw one
    if (!table()->GetString(handler_, name.c_str(), entry.c_str(), value.data(), static_cast<std::int32_t>(value.size()))) {
      return std::nullopt;
    }
    return detail::Terminated(value);
  }
  // The number the value begins with (0 when it begins with none), or
  // std::nullopt when the module would return GetInt's default: the key is
  // missing or its value too long.
  std::optional<std::int32_t> GetInt(std::string_view section, std::string_view key) const {
    const detail::CString name(section), entry(key);
    if (!detail::AllValid(name, entry)) return std::nullopt;
    // A value that reads as 0 with default 0 is only told from a missing
    // one by asking again with another default.
    const std::int32_t value = table()->GetInt(handler_, name.c_str(), entry.c_str(), 0);
    if (value == 0 && table()->GetInt(handler_, name.c_str(), entry.c_str(), 1) == 1) return std::nullopt;
    return value;
  }
  std::optional<Rect> GetRect(std::string_view section, std::string_view key) const {
    const detail::CString name(section), entry(key);
    std::int32_t fields[4];
    if (!detail::AllValid(name, entry) || !table()->GetRect(handler_, name.c_str(), entry.c_str(), fields)) {
      return std::nullopt;
    }
    return Rect{fields[0], fields[1], fields[2], fields[3]};
  }
  std::optional<Point> GetPoint(std::string_view section, std::string_view key) const {
    const detail::CString name(section), entry(key);
    std::int32_t fields[2];
    if (!detail::AllValid(name, entry) || !table()->GetPoint(handler_, name.c_str(), entry.c_str(), fields)) {
      return std::nullopt;
    }
    return Point{fields[0], fields[1]};
  }
  // The colour as 0x00BBGGRR.
  std::optional<std::uint32_t> GetColor(std::string_view section, std::string_view key) const {
    const detail::CString name(section), entry(key);
    std::uint32_t color = 0;
    if (!detail::AllValid(name, entry) || !table()->GetColor(handler_, name.c_str(), entry.c_str(), &color)) {
      return std::nullopt;
    }
    return color;
  }
  // The numbers of a comma list, 0 for each empty field ("1,,3" gives 1,
  // 3, 0); std::nullopt when the key is missing.
  std::optional<std::vector<std::int32_t>> GetIntList(std::string_view section, std::string_view key) const {
    const detail::CString name(section), entry(key);
    if (!detail::AllValid(name, entry)) return std::nullopt;
    std::int32_t count = 0;
    if (!table()->GetIntList(handler_, nullptr, name.c_str(), entry.c_str(), &count) || count < 0) return std::nullopt;
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(count));
    if (!table()->GetIntList(handler_, numbers.data(), name.c_str(), entry.c_str(), &count)) return std::nullopt;
    numbers.resize(static_cast<std::size_t>(count));
    return numbers;
  }
  // The items of a list of strings; std::nullopt when the key is missing
  // or its value is empty.
  std::optional<std::vector<std::string>> GetStringList(std::string_view section, std::string_view key) const {
    const detail::CString name(section), entry(key);
    if (!detail::AllValid(name, entry)) return std::nullopt;
    std::int32_t count = 0;
    std::int32_t itemSize = 0;
    if (!table()->GetStringList(handler_, nullptr, name.c_str(), entry.c_str(), &count, &itemSize) || count <= 0 ||
        itemSize <= 0) {
      return std::nullopt;
    }
    // One block of count slots of itemSize bytes, and a pointer to each.
    std::vector<char> block(static_cast<std::size_t>(count) * static_cast<std::size_t>(itemSize));
    std::vector<char*> slots(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = block.data() + i * static_cast<std::size_t>(itemSize);
    if (!table()->GetStringList(handler_, slots.data(), name.c_str(), entry.c_str(), &count, &itemSize)) {
      return std::nullopt;
    }
    std::vector<std::string> items;
    items.reserve(slots.size());
    for (const char* slot : slots) items.emplace_back(slot);
    return items;
  }
  // True when the index holds the section.
  bool HasSection(std::string_view section) const {
    const detail::CString name(section);
    return name.valid() && table()->HasSection(handler_, name.c_str()) != 0;
  }

  // Writing values into the text; each returns what SetString returns.

  bool SetString(std::string_view section, std::string_view key, std::string_view value) {
    const detail::CString name(section), entry(key), text(value);
    return detail::AllValid(name, entry, text) &&
           table()->SetString(handler_, name.c_str(), entry.c_str(), text.c_str()) != 0;
  }
  bool SetInt(std::string_view section, std::string_view key, std::int32_t value) {
    const detail::CString name(section), entry(key);
    return detail::AllValid(name, entry) && table()->SetInt(handler_, name.c_str(), entry.c_str(), value) != 0;
  }
  bool SetRect(std::string_view section, std::string_view key, const Rect& rect) {
    const detail::CString name(section), entry(key);
    return detail::AllValid(name, entry) && table()->SetRect(handler_, name.c_str(), entry.c_str(), rect.left,
                                                             rect.top, rect.right, rect.bottom) != 0;
  }
  bool SetPoint(std::string_view section, std::string_view key, const Point& point) {
    const detail::CString name(section), entry(key);
    return detail::AllValid(name, entry) &&
           table()->SetPoint(handler_, name.c_str(), entry.c_str(), point.x, point.y) != 0;
  }
  bool SetIntList(std::string_view section, std::string_view key, const std::vector<std::int32_t>& values) {
    const detail::CString name(section), entry(key);
    if (!detail::AllValid(name, entry) || values.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    return table()->SetIntList(handler_, name.c_str(), entry.c_str(), values.data(),
                               static_cast<std::int32_t>(values.size())) != 0;
  }

  // Deleting from the text.

  bool DeleteSection(std::string_view section) {
    const detail::CString name(section);
    return name.valid() && table()->DeleteSection(handler_, name.c_str()) != 0;
  }
  bool DeleteKey(std::string_view section, std::string_view key) {
    const detail::CString name(section), entry(key);
    return detail::AllValid(name, entry) && table()->DeleteKey(handler_, name.c_str(), entry.c_str()) != 0;
  }

  // Enumerating the text as it is now.

  std::int32_t SectionCount() const { return table()->GetSectionCount(handler_); }
  // The name of header `index`, whole up to INT32_MAX / 2 characters, or
  // std::nullopt past the last header.
  std::optional<std::string> SectionName(std::int32_t index) const {
    // The module cuts a name to the buffer; a name that fills the buffer
    // may have been cut, so it is read again into one twice as large.
    std::vector<char> name(PROFILE_MAX_NAME_LENGTH + 1);
    while (true) {
      if (!table()->GetSectionName(handler_, index, name.data(), static_cast<std::int32_t>(name.size()))) {
        return std::nullopt;
      }
      const std::size_t length = std::strlen(name.data());
      if (length + 1 < name.size() || name.size() > static_cast<std::size_t>(INT32_MAX) / 2) {
        return std::string(name.data(), length);
      }
      name.assign(name.size() * 2, '\0');
    }
  }
  // Key line `index` of the first section named `section`, or
  // std::nullopt when there is no such section or line.
  std::optional<KeyLine> KeyAt(std::string_view section, std::int32_t index) const {
    const detail::CString name(section);
    if (!name.valid()) return std::nullopt;
    // No key or value that GetKeyAt reports is longer than a line piece.
    std::vector<char> key(PROFILE_MAX_KEY_LINE_LENGTH + 1);
    std::vector<char> value(PROFILE_MAX_KEY_LINE_LENGTH + 1);
    if (!table()->GetKeyAt(handler_, name.c_str(), index, key.data(), static_cast<std::int32_t>(key.size()),
                           value.data(), static_cast<std::int32_t>(value.size()))) {
      return std::nullopt;
    }
    return KeyLine{detail::Terminated(key), detail::Terminated(value)};
  }

  // The section names in text order.
  auto Sections() const {
    return IndexedRange<std::string, SectionFetch>(SectionFetch{this});
  }
  // The key lines of the first section named `section`, in text order;
  // empty when there is no such section.
  auto Keys(std::string_view section) const {
    return IndexedRange<KeyLine, KeyFetch>(KeyFetch{this, std::string(section)});
  }

 private:
  friend class Module;

  struct SectionFetch {
    const Handler* handler;
    std::optional<std::string> operator()(std::int32_t index) const { return handler->SectionName(index); }
  };
  struct KeyFetch {
    const Handler* handler;
    std::string section;
    std::optional<KeyLine> operator()(std::int32_t index) const { return handler->KeyAt(section, index); }
  };

  Handler(ProfileHandler* handler, KillInterfaceFn kill, LibraryOwner library)
      : handler_(handler), kill_(kill), library_(std::move(library)) {}
  const ProfileHandlerInterface* table() const { return handler_->vtable; }
  void Destroy() {
    if (handler_ != nullptr) kill_(ObjectTypeProfile, handler_);
    handler_ = nullptr;
    library_.reset();
  }

  ProfileHandler* handler_;
  KillInterfaceFn kill_;
  LibraryOwner library_;  // released after the handler is destroyed
};

// The module loaded from its file, with its three exports found by name.
// Movable, not copyable; a moved-from Module may only be destroyed or
// assigned to.
class Module {
 public:
  // Loads the module at `path`. Returns std::nullopt, with the reason in
  // *reason when that is not null, when the file cannot be loaded, lacks
  // one of the exports or offers no profile handlers.
  static std::optional<Module> Load(const std::string& path, std::string* reason = nullptr) {
    std::string why;
    std::optional<Module> module = TryLoad(path, why);
    if (!module && reason != nullptr) *reason = path + ": " + why;
    return module;
  }

  Module(Module&&) noexcept = default;
  Module& operator=(Module&&) noexcept = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // A new handler holding no text and no file; std::nullopt when the
  // module's memory is exhausted.
  std::optional<Handler> NewHandler() const {
    ProfileHandler* handler = nullptr;
    if (!create_(ObjectTypeProfile, &handler) || handler == nullptr) return std::nullopt;
    return Handler(handler, kill_, library_);
  }

 private:
#ifdef _WIN32
  using Library = HMODULE;
  static Library LoadLibraryFile(const std::string& path, std::string& why) {
    const Library library = ::LoadLibraryA(path.c_str());
    if (library == nullptr) why = "cannot load the module (error " + std::to_string(::GetLastError()) + ")";
    return library;
  }
  static void UnloadLibrary(void* library) { ::FreeLibrary(static_cast<Library>(library)); }
  static bool FindExport(Library library, const char* name, void* function, std::size_t size) {
    return CopyAddress(::GetProcAddress(library, name), function, size);
  }
#else
  using Library = void*;
  static Library LoadLibraryFile(const std::string& path, std::string& why) {
    const Library library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = ::dlerror();
      why = error != nullptr ? error : "cannot load the module";
    }
    return library;
  }
  static void UnloadLibrary(void* library) { ::dlclose(library); }
  static bool FindExport(Library library, const char* name, void* function, std::size_t size) {
    return CopyAddress(::dlsym(library, name), function, size);
  }
#endif

  // The loader hands out an address of another type than the export's;
  // copying its bytes into the function pointer is the one conversion that
  // ISO C++ and every warning level accept.
  template <typename Address>
  static bool CopyAddress(Address symbol, void* function, std::size_t size) {
    if (symbol == nullptr || size != sizeof symbol) return false;
    std::memcpy(function, &symbol, size);
    return true;
  }

  static std::optional<Module> TryLoad(const std::string& path, std::string& why) {
    const Library library = LoadLibraryFile(path, why);
    if (library == nullptr) return std::nullopt;
    Module module(LibraryOwner(library, UnloadLibrary));  // unloads the library on every failure below
    GetSupportedObjectsFn supported = nullptr;
    if (!FindExport(library, "GetSupportedObjects", &supported, sizeof supported) ||
        !FindExport(library, "QueryVorlaInterface", &module.create_, sizeof module.create_) ||
        !FindExport(library, "KillInterface", &module.kill_, sizeof module.kill_)) {
      why = "not a profile-handler module (an export is missing)";
      return std::nullopt;
    }
    if (!OffersProfiles(supported)) {
      why = "the module offers no profile handlers";
      return std::nullopt;
    }
    return module;
  }

  // True when the module lists ObjectTypeProfile among its object types.
  static bool OffersProfiles(GetSupportedObjectsFn supported) {
    std::int32_t count = -1;
    std::int32_t unused = 0;
    if (!supported(&count, &unused, &unused)) return false;
    for (std::int32_t index = 0; index < count; ++index) {
      std::int32_t at = index;
      std::int32_t type = 0;
      std::int32_t info = 0;
      if (supported(&at, &type, &info) && type == ObjectTypeProfile) return true;
    }
    return false;
  }

  explicit Module(LibraryOwner library) : library_(std::move(library)) {}

  LibraryOwner library_;
  QueryVorlaInterfaceFn create_ = nullptr;
  KillInterfaceFn kill_ = nullptr;
};

}  // namespace profile_handler

#endif  // PROFILE_HANDLER_HPP
