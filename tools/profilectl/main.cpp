// profilectl: reads, queries and edits profile files, plain or enciphered,
// through the profile-handler module, loaded as any host loads it.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "profile_module.h"
#include "shared_library.h"
#include "standard_output.h"
#include "tool_error.h"

namespace {

using profilectl::ValueType;

// Shown below the help of the program and of each command; keep it in step with the codes that
// main returns.
constexpr const char* kExitCodes =
    "Exit codes: 0 success; 1 file, section or key not found; 2 usage or I/O error\n"
    "(also a value that does not read as the type asked for, a refused edit, and a failed save);\n"
    "3 the file does not read as a profile (it deciphers to binary data, or standard input holds some).\n"
    "Warnings on stderr leave the exit code as it is. A read command's FILE '-' is standard input,\n"
    "read as plain text.";

// Each of these maps serves twice: its names are the words the option accepts, and after parsing
// it turns the word into the enumerator. As the option check has passed by then, the at() calls in
// main find their entry.
const std::map<std::string, ValueType> kReadTypes = {
    {"string", ValueType::kString}, {"int", ValueType::kInt},     {"rect", ValueType::kRect},
    {"point", ValueType::kPoint},   {"color", ValueType::kColor}, {"ints", ValueType::kInts},
    {"strings", ValueType::kStrings}};
// Leaves out color and strings, which can be read but not written, so "set --as color" already
// fails while parsing.
const std::map<std::string, ValueType> kWriteTypes = {{"string", ValueType::kString},
                                                      {"int", ValueType::kInt},
                                                      {"rect", ValueType::kRect},
                                                      {"point", ValueType::kPoint},
                                                      {"ints", ValueType::kInts}};
const std::map<std::string, profilectl::ExportFormat> kExportFormats = {{"json", profilectl::ExportFormat::kJson},
                                                                        {"ini", profilectl::ExportFormat::kIni},
                                                                        {"sh", profilectl::ExportFormat::kSh},
                                                                        {"lines", profilectl::ExportFormat::kLines}};
// Has no name for kSniff; merge uses that when --format is not given.
const std::map<std::string, profilectl::DocumentFormat> kDocumentFormats = {
    {"ini", profilectl::DocumentFormat::kIni}, {"json", profilectl::DocumentFormat::kJson}};

// Messages echo names and values from the command line; control
// characters in them are shown escaped so that a message stays one line.
std::string Printable(const std::string& message) {
  std::string shown;
  for (const char c : message) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped; UTF-8 text
    // passes through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      // Two hex digits, high half first: the escape byte 0x1B is shown as \x1b.
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    } else {
      shown += c;
    }
  }
  return shown;
}

// Goes to stderr, so that messages do not mix with the data a command writes to standard output.
void Report(const std::string& message) {
  std::cerr << "profilectl: " << Printable(message) << '\n';
}

// One set of variables that the options of all commands are bound to. Sharing section, key or
// format between commands works because exactly one command is accepted per run. The parser writes
// through references, so the object must live until parsing is done.
struct Arguments {
  std::string modulePath = profilectl::DefaultModulePath();
  std::string keysPath;
  std::string file;
  std::string section;
  std::string key;
  std::string value;
  // Must be a name in both type maps, since get and set look it up even when --as is not given.
  std::string as = "string";
  std::string source;
  // Empty means that --format was not given: export then needs --json, and merge works out the
  // format from the document.
  std::string format;
  std::optional<std::string> output;
  bool json = false;
  profilectl::EditOptions edit;
};

template <typename Type>
std::vector<std::string> Names(const std::map<std::string, Type>& types) {
  std::vector<std::string> names;
  for (const auto& [name, type] : types) names.push_back(name);
  return names;
}

// Adds FILE before the caller adds anything else. Positional arguments are filled in the order
// they were added, so FILE comes first on the command line, ahead of SECTION and KEY. The editing
// commands pass their own description, as '-' is only for reading.
CLI::App* AddCommand(CLI::App& app, const char* name, const char* description, Arguments& args,
                     const char* file = "the profile file ('-': standard input)") {
  CLI::App* command = app.add_subcommand(name, description);
  command->footer(kExitCodes);
  command->add_option("FILE", args.file, file)->required();
  return command;
}

// Delete passes false for create, so --create is refused there as an unknown option.
void AddEditOptions(CLI::App* command, Arguments& args, bool create) {
  if (create) command->add_flag("--create", args.edit.create, "create a missing file (plain and empty) first");
  command->add_flag("--dry-run", args.edit.dryRun, "do everything but create and save the file");
  command->add_flag("--diff", args.edit.diff, "print a unified diff of the text before and after the edit");
}

// The first argument that stands where the command does, past the
// program's own options, or null.
const char* CommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--module" || argument == "--keys") {
      // These two options take the next word as their value, which must not be mistaken for the
      // command: in "--module m.so get" the answer is get. The form "--module=m.so" is a single
      // word starting with '-' and is passed over as such. A new program option with a value has
      // to be added here too.
      ++i;
    } else if (!argument.starts_with('-')) {
      return argv[i];
    }
  }
  return nullptr;
}

bool IsCommand(CLI::App& app, const std::string& word) {
  // The filter makes the call return all declared commands; without one it would list only those
  // already parsed, and nothing has been parsed yet.
  const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
  return std::any_of(commands.begin(), commands.end(), [&](CLI::App* command) { return command->get_name() == word; });
}

}  // namespace

// Runs in stages: declare the command line, check the command word, parse, load the module, run
// the one chosen command, finish the output. Bad usage is found before the module is loaded.
int main(int argc, char** argv) {
  // Declared outside the try block, because the handlers and the end of main still have to finish
  // it.
  profilectl::StandardOutput output;
  Arguments args;
  // Stays empty when KEY is not given, which is how Delete tells removing a section from removing
  // one key.
  std::optional<std::string> deleteKey;
  const char* kEditFile = "the profile file";

  CLI::App app{"Reads, queries and edits profile files, plain or enciphered, through the profile-handler module."};
  app.name("profilectl");
  // The same command line on every system: a word that begins with '/' is
  // a path (as Windows takes "/dir/file" too), never a /option.
  app.allow_windows_style_options(false);
  app.footer(kExitCodes);
  app.set_version_flag("--version", "profilectl " PROFILECTL_VERSION);
  // Exactly one command; none or two is a parse error.
  app.require_subcommand(1);
  // Lets the program's own options stand after the command as well, as in "profilectl cat FILE
  // --module m.so".
  app.fallthrough();
  app.add_option("--module", args.modulePath,
                 "the module to load (default: " PROFILECTL_MODULE_FILE " beside profilectl, else "
                 PROFILECTL_INSTALLED_MODULE_DIR "/" PROFILECTL_MODULE_FILE " relative to it)");
  // The check runs while parsing, so a missing key table ends with exit code 2 before any module
  // is loaded.
  app.add_option("--keys", args.keysPath, "a key table to use instead of the module's own")->check(CLI::ExistingFile);

  CLI::App* cat = AddCommand(app, "cat", "Print the text as the module holds it, deciphered.", args);
  CLI::App* info = AddCommand(app, "info", "Print size, storage form (and key-table entry) and section count.", args);
  info->add_flag("--json", args.json, "as a JSON object");
  CLI::App* sections = AddCommand(app, "sections", "List the section names in text order.", args);
  sections->add_flag("--json", args.json, "as a JSON array");
  CLI::App* keys = AddCommand(app, "keys", "List the keys of a section in text order.", args);
  keys->add_option("SECTION", args.section, "the section")->required();
  keys->add_flag("--json", args.json, "as a JSON array");

  CLI::App* get = AddCommand(app, "get", "Print one cleaned value, typed on request.", args);
  get->add_option("SECTION", args.section, "the section")->required();
  get->add_option("KEY", args.key, "the key")->required();
  get->add_option("--as", args.as, "read as string (default), int, rect, point, color (#RRGGBB), ints or strings "
                                   "(lists print one item a line)")
      ->check(CLI::IsMember(Names(kReadTypes)))
      ->option_text("TYPE");

  CLI::App* exportAll = AddCommand(app, "export", "Print every section with its keys and cleaned values.", args);
  // Kept in a variable so that --format can exclude it below; giving both is a parse error, which
  // leaves one source for the format.
  CLI::Option* json = exportAll->add_flag("--json", args.json, "the same as --format json");
  exportAll
      ->add_option("--format", args.format,
                   "json ({section: {key: value}} in text order), ini (a profile of the cleaned values), sh "
                   "(Section_Key='value' lines) or lines ([section] key=value)")
      ->check(CLI::IsMember(Names(kExportFormats)))
      ->excludes(json)
      ->option_text("FORMAT");
  exportAll->add_option("--output", args.output, "write to this file instead of standard output ('-')")
      ->option_text("FILE");

  CLI::App* set = AddCommand(app, "set", "Give a key a value (creating key and section if needed) and save.", args,
                             kEditFile);
  set->add_option("SECTION", args.section, "the section")->required();
  set->add_option("KEY", args.key, "the key")->required();
  set->add_option("VALUE", args.value, "the value; for rect 'l,t,r,b', point 'x,y', ints '1,2,3' (put -- before a "
                                       "value that begins with '-' and is not a number)")
      ->required();
  set->add_option("--as", args.as, "write as string (default), int, rect, point or ints")
      ->check(CLI::IsMember(Names(kWriteTypes)))
      ->option_text("TYPE");
  AddEditOptions(set, args, true);

  CLI::App* remove = AddCommand(app, "delete", "Delete a section, or one key of it, and save.", args, kEditFile);
  remove->add_option("SECTION", args.section, "the section")->required();
  remove->add_option("KEY", deleteKey, "the key (without it the whole section goes)");
  AddEditOptions(remove, args, false);

  CLI::App* merge = AddCommand(app, "merge", "Set every key of a JSON or INI document in one edit and save.", args,
                               kEditFile);
  merge->add_option("SOURCE", args.source, "the document ('-': standard input): {\"section\": {\"key\": value}} or "
                                           "an INI text")
      ->required();
  merge->add_option("--format", args.format, "json or ini (default: json when the document begins with '{')")
      ->check(CLI::IsMember(Names(kDocumentFormats)))
      ->option_text("FORMAT");
  AddEditOptions(merge, args, true);

  // Comes before parsing, so that a mistyped command gets this message and not one about its
  // arguments. With options alone, as in "profilectl --help", the word is null and the parser
  // decides.
  if (const char* word = CommandWord(argc, argv); word != nullptr && !IsCommand(app, word)) {
    Report(std::string("unknown command '") + word + "'; run 'profilectl --help'");
    return profilectl::kExitUsageOrIo;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // The parser reports help and version requests as exceptions too, with exit code 0, and exit()
    // prints their text. Real errors carry the library's own codes, which are replaced by the
    // documented 2.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    Report(error.what());
    return profilectl::kExitUsageOrIo;
  }
  // Ensures that a format is known before the at() lookup in the export branch, which would throw
  // on an empty name.
  if (*exportAll && !args.json && args.format.empty()) {
    Report("export needs --json or --format FORMAT");
    return profilectl::kExitUsageOrIo;
  }

  try {
    // The module reads the variable when it loads, so it is set first.
    if (!args.keysPath.empty()) profilectl::SetLibraryEnvironment("PROFILE_HANDLER_KEYS", args.keysPath);
    // Declared before the commands, which keep a reference to it, so it is destroyed after them.
    const profilectl::ProfileModule module(args.modulePath);
    const profilectl::Commands commands(module, output.stream(),
                                        [](const std::string& message) { Report("warning: " + message); });
    // A command converts to true when it was on the command line, so just one of these branches
    // runs.
    if (*cat) commands.Cat(args.file);
    if (*info) commands.Info(args.file, args.json);
    if (*sections) commands.Sections(args.file, args.json);
    if (*keys) commands.Keys(args.file, args.section, args.json);
    if (*get) commands.Get(args.file, args.section, args.key, kReadTypes.at(args.as));
    if (*exportAll) {
      // With --json the format name is empty, so the flag is tested first and the map is not
      // consulted.
      commands.Export(args.file, args.json ? profilectl::ExportFormat::kJson : kExportFormats.at(args.format),
                      args.output);
    }
    if (*set) commands.Set(args.file, args.section, args.key, args.value, kWriteTypes.at(args.as), args.edit);
    if (*remove) commands.Delete(args.file, args.section, deleteKey, args.edit);
    if (*merge) {
      commands.Merge(args.file, args.source,
                     args.format.empty() ? profilectl::DocumentFormat::kSniff : kDocumentFormats.at(args.format),
                     args.edit);
    }
  } catch (const profilectl::ToolError& error) {
    // The output is finished before the message is reported. Its own result is dropped, as the
    // error already decides the exit code.
    output.Finish();
    Report(error.what());
    // The error brings its own exit code, so a missing key and an unreadable profile can be told
    // apart by a script.
    return error.code();
  } catch (const std::exception& error) {
    // Other standard exceptions, such as one from the JSON library, carry no exit code and count
    // as usage or I/O errors.
    output.Finish();
    Report(error.what());
    return profilectl::kExitUsageOrIo;
  }
  // A reader that closed the pipe early has ended the output, not failed it.
  if (const std::string problem = output.Finish(); !problem.empty()) {
    Report(problem);
    return profilectl::kExitUsageOrIo;
  }
  return profilectl::kExitSuccess;
}
