#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "json_export.h"
#include "profile_file.h"
#include "profile_reading.h"
#include "storage_form.h"
#include "tool_error.h"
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

}  // namespace

void Commands::Cat(const std::string& path) const {
  const ProfileFile profile(module_, path, Access::kRead);
  const char* text = profile.text();
  out_.write(text, static_cast<std::streamsize>(std::strlen(text)));
}

void Commands::Info(const std::string& path) const {
  const ProfileFile profile(module_, path, Access::kRead);
  const StorageForm form = ClassifyStorage(profile.stored(), profile.text());
  out_ << "file:     " << path << '\n' << "size:     " << profile.stored().size() << " bytes\n";
  out_ << "stored:   " << Describe(form);
  if (form == StorageForm::kEnciphered) {
    out_ << " (key-table entry " << KeyTableEntryFor(path) << ")";
    if (!ReadsAsText(profile.stored(), profile.text())) out_ << ", deciphers to binary data";
  }
  out_ << '\n' << "sections: " << profile->GetSectionCount(profile.handler()) << '\n';
}

void Commands::Sections(const std::string& path) const {
  const ProfileFile profile(module_, path, Access::kRead);
  for (const std::string& name : SectionNames(profile)) out_ << name << '\n';
}

void Commands::Keys(const std::string& path, const std::string& section) const {
  const ProfileFile profile(module_, path, Access::kRead);
  if (!HasSection(profile, section)) throw NotFound(profile, section, std::nullopt);
  for (const std::string& key : KeyNames(profile, section)) out_ << key << '\n';
}

void Commands::Get(const std::string& path, const std::string& section, const std::string& key, ValueType as) const {
  const ProfileFile profile(module_, path, Access::kRead);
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

void Commands::Set(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value, ValueType as) const {
  ValueToWrite toWrite = ParseValueToWrite(value, as);
  if (toWrite.problem.empty()) toWrite.problem = EditProblem(section, key, toWrite.text);
  if (!toWrite.problem.empty()) {
    throw ToolError(kExitUsageOrIo, path + ": cannot set " + Where(section, key) + ": " + toWrite.problem);
  }
  const std::string& text = toWrite.text;
  const std::vector<std::int32_t>& numbers = toWrite.numbers;
  const ProfileFile profile(module_, path, Access::kEdit);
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
    default:
      // The module keeps a value that the new one matches but for case;
      // emptying it and rereading the text first lets the change through.
      if (const std::optional<std::string> current = CleanedValue(profile, section, key);
          current && *current != text && EqualIgnoringAsciiCase(*current, text)) {
        profile->SetString(h, s, k, "");
        profile->Reload(h);
      }
      done = profile->SetString(h, s, k, text.c_str());
      break;
  }
  if (done == 0) throw profile.Error(kExitUsageOrIo, "the module could not set " + Where(section, key));
  profile.Save();
}

void Commands::Delete(const std::string& path, const std::string& section, const std::optional<std::string>& key) const {
  const ProfileFile profile(module_, path, Access::kEdit);
  const bool deleted = key ? profile->DeleteKey(profile.handler(), section.c_str(), key->c_str()) != 0
                           : profile->DeleteSection(profile.handler(), section.c_str()) != 0;
  if (!deleted) throw NotFound(profile, section, key);
  profile.Save();
}

void Commands::ExportJson(const std::string& path) const {
  const ProfileFile profile(module_, path, Access::kRead);
  out_ << ExportProfile(profile).dump(2) << '\n';
}

}  // namespace profilectl
