#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bounded_input.h"
#include "file_probe.h"
#include "profile_reading.h"
#include "standard_output.h"
#include "storage_form.h"
#include "text_diff.h"
#include "value_text.h"

namespace profilectl {
namespace {

std::string Where(const std::string& section, const std::string& key) { return "[" + section + "] " + key; }

ToolError NotFound(const ProfileFile& profile, const std::string& section, const std::optional<std::string>& key) {
  if (!key || !HasSection(profile, section)) return profile.Error(kExitNotFound, "no section [" + section + "]");
  return profile.Error(kExitNotFound, "no key " + Where(section, *key));
}

ToolError NotOfType(const ProfileFile& profile, const std::string& section, const std::string& key,
                    const std::string& value, const char* type) {
  return profile.Error(kExitUsageOrIo, "the value of " + Where(section, key) + " is not " + type + ": '" + value + "'");
}

// True when the comma list holds at least `count` fields and its first
// `count` (every one when count is 0) read as numbers. The getters read a
// field without digits as 0; the tool calls that a value of another type.
bool FieldsReadAsNumbers(std::string_view value, std::size_t count) {
  const std::vector<std::string_view> fields = ListFields(value);
  if (fields.size() < count) return false;
  const auto end = count == 0 ? fields.end() : fields.begin() + static_cast<std::ptrdiff_t>(count);
  return std::all_of(fields.begin(), end, ReadsAsNumber);
}

void PrintJoined(std::ostream& out, std::span<const std::int32_t> numbers) {
  for (std::size_t i = 0; i < numbers.size(); ++i) out << (i == 0 ? "" : ",") << numbers[i];
  out << '\n';
}

void PrintIntList(const ProfileFile& profile, const std::string& section, const std::string& key,
                  const std::string& value, std::ostream& out) {
  if (!FieldsReadAsNumbers(value, 0)) throw NotOfType(profile, section, key, value, "a list of integers");
  std::int32_t count = 0;
  profile->GetIntList(profile.handler(), nullptr, section.c_str(), key.c_str(), &count);
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(std::max(count, 0)));
  profile->GetIntList(profile.handler(), numbers.data(), section.c_str(), key.c_str(), &count);
  // The numbers fill the first entries; empty fields add entries but no number.
  const std::size_t read = std::min(ListFields(value).size(), numbers.size());
  for (std::size_t i = 0; i < read; ++i) out << numbers[i] << '\n';
}

void PrintStringList(const ProfileFile& profile, const std::string& section, const std::string& key,
                     std::ostream& out) {
  std::int32_t count = 0;
  std::int32_t longest = 0;
  if (profile->GetStringList(profile.handler(), nullptr, section.c_str(), key.c_str(), &count, &longest) == 0) {
    return;  // nothing left once comments are cut: no items
  }
  // The first call told the buffer size that the longest item needs.
  const auto itemSize = static_cast<std::size_t>(std::max(longest, 1));
  std::vector<std::vector<char>> items(static_cast<std::size_t>(std::max(count, 0)), std::vector<char>(itemSize, '\0'));
  std::vector<char*> pointers;
  for (std::vector<char>& item : items) pointers.push_back(item.data());
  std::int32_t again = 0;
  profile->GetStringList(profile.handler(), pointers.data(), section.c_str(), key.c_str(), &again, &longest);
  for (const std::vector<char>& item : items) out << item.data() << '\n';
}

// What a `set` writes: the value text, and for typed values the numbers.
struct ValueToWrite {
  std::string text;
  std::vector<std::int32_t> numbers;
  std::string problem;  // why the value cannot be written; empty when it can
};

ValueToWrite ParseValueToWrite(const std::string& value, ValueType as) {
  if (as == ValueType::kString) return {value, {}, {}};
  const char* expected = nullptr;
  std::size_t count = 0;
  switch (as) {
    case ValueType::kInt: expected = "an integer", count = 1; break;
    case ValueType::kRect: expected = "a rectangle (left,top,right,bottom)", count = 4; break;
    case ValueType::kPoint: expected = "a point (x,y)", count = 2; break;
    case ValueType::kInts: expected = "a list of integers separated by commas"; break;
    default: return {{}, {}, "this type cannot be written"};
  }
  std::optional<std::vector<std::int32_t>> parsed = ParseInts(value);
  if (!parsed || (count != 0 && parsed->size() != count)) return {{}, {}, "'" + value + "' is not " + expected};
  ValueToWrite typed{{}, std::move(*parsed), {}};
  for (std::size_t i = 0; i < typed.numbers.size(); ++i) {
    typed.text += (i == 0 ? "" : ",") + std::to_string(typed.numbers[i]);
  }
  return typed;
}

// Gives the key the value text through SetString. The module keeps a value
// that the new one matches but for case; emptying it and rereading the
// text first lets the change through.
ProfileTruth SetText(const ProfileFile& profile, const std::string& section, const std::string& key,
                     const std::string& text) {
  ProfileHandler* h = profile.handler();
  if (const std::optional<std::string> current = CleanedValue(profile, section, key);
      current && *current != text && EqualIgnoringAsciiCase(*current, text)) {
    profile->SetString(h, section.c_str(), key.c_str(), "");
    profile->Reload(h);
  }
  return profile->SetString(h, section.c_str(), key.c_str(), text.c_str());
}

// What lookups read from a key line holding the value text, as the module
// cleans it.
std::string ReadingOf(const ProfileModule& module, const std::string& text) {
  const ProfileFile scratch = ProfileFile::InMemory(module, "value", "[v]\r\nk=" + text + "\r\n", Access::kInspect);
  return CleanedValue(scratch, "v", "k").value_or("");
}

// Fails the edit, before anything is saved, when a key does not read back
// with the value it was given: the search for "key=" that SetString and
// DeleteKey make meets it behind any space, also in a comment or another
// key's value above the key's own line, and changes that one instead.
void CheckReadsBack(const ProfileFile& profile, const std::vector<MergeItem>& edits) {
  profile->Reload(profile.handler());
  for (const MergeItem& edit : edits) {
    const std::optional<std::string> read = CleanedValue(profile, edit.section, edit.key);
    if (read == edit.value) continue;
    throw profile.Error(kExitUsageOrIo,
                        "not saved: " + Where(edit.section, edit.key) + " would read back " +
                            (read ? "as '" + *read + "'" : "as missing") + ", not as '" + edit.value +
                            "': the module changed another '" + edit.key +
                            "=' behind a space above the key's line (in a comment or another key's value)");
  }
}

// Warns of a key that has another line in its section besides the one the
// edit wrote (as "key = old", which SetString does not find and so leaves):
// other programs may read that one. The edit's own line is the one
// DeleteKey removes, as it finds a key as SetString does; a lookup that
// still finds the key then reads another line. The handler is not saved
// afterwards.
void WarnOfOtherLines(const ProfileFile& profile, const std::vector<MergeItem>& edits, const Warn& warn) {
  std::vector<const MergeItem*> removed;
  for (const MergeItem& edit : edits) {
    if (profile->DeleteKey(profile.handler(), edit.section.c_str(), edit.key.c_str()) != 0) removed.push_back(&edit);
  }
  if (removed.empty()) return;
  profile->Reload(profile.handler());
  for (const MergeItem* edit : removed) {
    if (CleanedValue(profile, edit->section, edit->key)) {
      warn(profile.path() + ": " + Where(edit->section, edit->key) +
           ": another line of this key stays in the section (such as 'key = value', which an edit does not "
           "overwrite); lookups read the line just written, other programs may read the other");
    }
  }
}

// The items grouped by section (ASCII letters without case), sections in
// the order they first come; each group's items last first, because a new
// key goes in above the section's first line: so the new keys come out
// in the document's order.
std::vector<const MergeItem*> InWritingOrder(const std::vector<MergeItem>& items) {
  std::vector<std::vector<const MergeItem*>> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (const MergeItem& item : items) {
    std::string folded = item.section;
    for (char& c : folded) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    const auto [group, added] = groupOf.emplace(folded, groups.size());
    if (added) groups.emplace_back();
    groups[group->second].push_back(&item);
  }
  std::vector<const MergeItem*> order;
  for (const std::vector<const MergeItem*>& group : groups) order.insert(order.end(), group.rbegin(), group.rend());
  return order;
}

const char* JsonName(StorageForm form) {
  switch (form) {
    case StorageForm::kEmpty: return "empty";
    case StorageForm::kPlainWithHeader: return "plain-with-header";
    case StorageForm::kPlain: return "plain";
    case StorageForm::kEnciphered: return "enciphered";
  }
  return "unknown";
}

void PrintNames(std::ostream& out, const std::vector<std::string>& names, bool json) {
  if (!json) {
    for (const std::string& name : names) out << name << '\n';
    return;
  }
  out << '[';
  for (std::size_t i = 0; i < names.size(); ++i) out << (i == 0 ? "" : ", ") << JsonString(names[i]);
  out << "]\n";
}

void RefuseStandardInput(const std::string& path) {
  if (path == "-") {
    throw ToolError(kExitUsageOrIo, "standard input cannot be edited: name a file (./- for a file named '-')");
  }
}

}  // namespace

ProfileFile Commands::Load(const std::string& path, Access access) const {
  if (path == "-") return ProfileFile::InMemory(module_, InputName(path), ReadBoundedInput(path), access);
  return ProfileFile(module_, path, access);
}

ProfileFile Commands::LoadForEdit(const std::string& path, const EditOptions& options) const {
  RefuseStandardInput(path);
  std::error_code unused;
  // A dry run creates nothing: it edits an empty text in memory instead.
  if (options.create && options.dryRun && !std::filesystem::exists(std::filesystem::symlink_status(path, unused))) {
    if (!MayCreateBeside(path)) {
      throw ToolError(kExitUsageOrIo, path + ": cannot be created: its folder is missing or may not be written");
    }
    return ProfileFile::InMemory(module_, path, "", Access::kEdit);
  }
  return ProfileFile(module_, path, options.create ? Access::kCreate : Access::kEdit);
}

void Commands::FinishEdit(const ProfileFile& profile, const std::string& before, const EditOptions& options) const {
  if (!options.dryRun) profile.Save();
  if (options.diff) WriteUnifiedDiff(before, profile.text(), profile.path(), out_);
}

void Commands::Cat(const std::string& path) const {
  const ProfileFile profile = Load(path, Access::kRead);
  const char* text = profile.text();
  out_.write(text, static_cast<std::streamsize>(std::strlen(text)));
}

void Commands::Info(const std::string& path, bool json) const {
  const ProfileFile profile = Load(path, Access::kInspect);
  const StorageForm form = ClassifyStorage(profile.stored(), profile.text());
  const bool enciphered = form == StorageForm::kEnciphered;
  const bool readsAsText = ReadsAsText(profile.stored(), profile.text());
  const std::int32_t sections = profile->GetSectionCount(profile.handler());
  if (json) {
    nlohmann::ordered_json info;
    info["file"] = AsUtf8(profile.path());
    info["size"] = profile.stored().size();
    info["stored"] = JsonName(form);
    info["keyTableEntry"] = enciphered ? nlohmann::ordered_json(KeyTableEntryFor(path)) : nullptr;
    info["readsAsText"] = readsAsText;
    info["sections"] = sections;
    out_ << info.dump(2) << '\n';
    return;
  }
  out_ << "file:     " << profile.path() << '\n' << "size:     " << profile.stored().size() << " bytes\n";
  out_ << "stored:   " << Describe(form);
  if (enciphered) {
    out_ << " (key-table entry " << KeyTableEntryFor(path) << ")";
    if (!readsAsText) out_ << ", deciphers to binary data";
  }
  out_ << '\n' << "sections: " << sections << '\n';
}

void Commands::Sections(const std::string& path, bool json) const {
  const ProfileFile profile = Load(path, Access::kRead);
  PrintNames(out_, SectionNames(profile), json);
}

void Commands::Keys(const std::string& path, const std::string& section, bool json) const {
  const ProfileFile profile = Load(path, Access::kRead);
  if (!HasSection(profile, section)) throw NotFound(profile, section, std::nullopt);
  PrintNames(out_, KeyNames(profile, section), json);
}

void Commands::Get(const std::string& path, const std::string& section, const std::string& key, ValueType as) const {
  const ProfileFile profile = Load(path, Access::kRead);
  const std::optional<std::string> value = CleanedValue(profile, section, key);
  if (!value) throw NotFound(profile, section, key);
  const char* s = section.c_str();
  const char* k = key.c_str();
  const bool fitsSingle = value->size() <= kLongestSingleValue;
  switch (as) {
    case ValueType::kString:
      out_ << *value << '\n';
      return;
    case ValueType::kInt:
      if (!fitsSingle || !ReadsAsNumber(*value)) throw NotOfType(profile, section, key, *value, "an integer");
      out_ << profile->GetInt(profile.handler(), s, k, 0) << '\n';
      return;
    case ValueType::kRect: {
      std::int32_t rect[4] = {};
      if (!FieldsReadAsNumbers(*value, 4) || profile->GetRect(profile.handler(), s, k, rect) == 0) {
        throw NotOfType(profile, section, key, *value, "a rectangle (four numbers separated by commas)");
      }
      PrintJoined(out_, rect);
      return;
    }
    case ValueType::kPoint: {
      std::int32_t point[2] = {};
      if (!FieldsReadAsNumbers(*value, 2) || profile->GetPoint(profile.handler(), s, k, point) == 0) {
        throw NotOfType(profile, section, key, *value, "a point (two numbers separated by commas)");
      }
      PrintJoined(out_, point);
      return;
    }
    case ValueType::kColor: {
      std::uint32_t color = 0;
      if (!FieldsReadAsNumbers(*value, 3) || profile->GetColor(profile.handler(), s, k, &color) == 0) {
        throw NotOfType(profile, section, key, *value, "a colour (red,green,blue)");
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02X%02X%02X", color & 0xFFu, (color >> 8) & 0xFFu, (color >> 16) & 0xFFu);
      out_ << hex << '\n';
      return;
    }
    case ValueType::kInts:
      PrintIntList(profile, section, key, *value, out_);
      return;
    case ValueType::kStrings:
      PrintStringList(profile, section, key, out_);
      return;
  }
}

void Commands::Export(const std::string& path, ExportFormat format, const std::optional<std::string>& output) const {
  const ProfileFile profile = Load(path, Access::kRead);
  const Warn warn = [&](const std::string& message) { warn_(profile.path() + ": " + message); };
  if (!output || *output == "-") return ExportProfile(profile, format, out_, warn);
  // Opened only now, so that a profile that cannot be read leaves it alone.
  // What was stored enciphered goes into a new file only its owner reads.
  OutputFile file(*output, ClassifyStorage(profile.stored(), profile.text()) == StorageForm::kEnciphered);
  ExportProfile(profile, format, file.stream(), warn);
  file.Finish();
}

void Commands::Set(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, ValueType as, const EditOptions& options) const {
  RefuseStandardInput(path);
  ValueToWrite toWrite = ParseValueToWrite(value, as);
  if (toWrite.problem.empty()) toWrite.problem = EditProblem(section, key, toWrite.text);
  if (!toWrite.problem.empty()) {
    throw ToolError(kExitUsageOrIo, path + ": cannot set " + Where(section, key) + ": " + toWrite.problem);
  }
  const std::string& text = toWrite.text;
  const std::vector<std::int32_t>& numbers = toWrite.numbers;
  const std::vector<MergeItem> edits = {{section, key, ReadingOf(module_, text)}};
  const ProfileFile profile = LoadForEdit(path, options);
  const std::string before = options.diff ? profile.text() : "";
  ProfileHandler* h = profile.handler();
  const char* s = section.c_str();
  const char* k = key.c_str();
  ProfileTruth done = 0;
  switch (as) {
    case ValueType::kInt: done = profile->SetInt(h, s, k, numbers[0]); break;
    case ValueType::kRect: done = profile->SetRect(h, s, k, numbers[0], numbers[1], numbers[2], numbers[3]); break;
    case ValueType::kPoint: done = profile->SetPoint(h, s, k, numbers[0], numbers[1]); break;
    case ValueType::kInts:
      done = profile->SetIntList(h, s, k, numbers.data(), static_cast<std::int32_t>(numbers.size()));
      break;
    default: done = SetText(profile, section, key, text); break;
  }
  if (done == 0) throw profile.Error(kExitUsageOrIo, "the module could not set " + Where(section, key));
  CheckReadsBack(profile, edits);
  FinishEdit(profile, before, options);
  WarnOfOtherLines(profile, edits, warn_);
}

void Commands::Delete(const std::string& path, const std::string& section, const std::optional<std::string>& key,
                      const EditOptions& options) const {
  const ProfileFile profile = LoadForEdit(path, options);
  const std::string before = options.diff ? profile.text() : "";
  const bool deleted = key ? profile->DeleteKey(profile.handler(), section.c_str(), key->c_str()) != 0
                           : profile->DeleteSection(profile.handler(), section.c_str()) != 0;
  if (!deleted) throw NotFound(profile, section, key);
  FinishEdit(profile, before, options);
}

void Commands::Merge(const std::string& path, const std::string& source, DocumentFormat format,
                     const EditOptions& options) const {
  RefuseStandardInput(path);
  // The whole document is read and checked before the profile is touched.
  const std::vector<MergeItem> items = ReadMergeDocument(module_, InputName(source), ReadBoundedInput(source), format);
  const ProfileFile profile = LoadForEdit(path, options);
  const std::string before = options.diff ? profile.text() : "";
  for (const MergeItem* item : InWritingOrder(items)) {
    if (SetText(profile, item->section, item->key, EncodedValue(item->value)) == 0) {
      throw profile.Error(kExitUsageOrIo, "not saved: the module could not set " + Where(item->section, item->key));
    }
  }
  CheckReadsBack(profile, items);
  FinishEdit(profile, before, options);
  WarnOfOtherLines(profile, items, warn_);
}

}  // namespace profilectl
