// How a profile is stored on disk, learnt by comparing the stored bytes
// with the text the module holds after loading them (it deciphers in
// memory), and which key-table entry the module uses for a file name.
#ifndef PROFILE_HANDLER_TOOLS_PROFILECTL_STORAGE_FORM_H_
#define PROFILE_HANDLER_TOOLS_PROFILECTL_STORAGE_FORM_H_

#include <string_view>

namespace profilectl {

enum class StorageForm { kEmpty, kPlainWithHeader, kPlain, kEnciphered };

// stored: the file's bytes; held: the module's NUL-terminated text. Only
// the held text up to its first NUL is read, as its length is not known.
StorageForm ClassifyStorage(std::string_view stored, const char* held);

// True when the held text is text: no NUL within the stored length and no
// control characters but tab, CR and LF. Deciphered under a passphrase
// other than the one it was enciphered with (another key table, or a plain
// file that the module took for enciphered), a file fails this.
bool ReadsAsText(std::string_view stored, const char* held);

// "plain, with header line", "plain", "enciphered" or "empty".
const char* Describe(StorageForm form);

// The name (never the value) of the key-table entry the module chooses for
// a path, by its last characters compared lower-cased.
const char* KeyTableEntryFor(std::string_view path);

// True when the module deciphers a file of this name for its name alone
// (it ends in 'c'), unless the file begins with the header line; other
// files count as enciphered by their first bytes.
bool DecipheredByName(std::string_view path);

}  // namespace profilectl

#endif  // PROFILE_HANDLER_TOOLS_PROFILECTL_STORAGE_FORM_H_
