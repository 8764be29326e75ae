/*
 * Walks a profile once in text order and hands each entry to the writer for the chosen format, so
 * output goes out as it is read and only names are kept. ExportProfile drops repeated names before
 * a writer sees them, calls Section ahead of that section's keys, and calls Finish once at the
 * end; JsonWriter relies on this order for its braces and commas. A value travels as an optional,
 * where an empty optional means a lookup gave nothing, which is not the same as an empty string.
 */
#include "export_formats.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "profile_reading.h"
#include "value_text.h"

namespace profilectl {
namespace {

// The length of the valid UTF-8 sequence at text[at], or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned minimum = 0;
  unsigned code = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms and F5 upward would pass U+10FFFF, so these leads
  // end at 0, as does a stray continuation byte.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, minimum = 0x80, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, minimum = 0x800, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, minimum = 0x10000, code = lead & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is refused before its bytes are read.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // The lead alone does not rule out every bad form: E0 80 80 gives 0, below its minimum 0x800; ED
  // A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

// Names as the module matches them: ASCII letters without case.
std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    // Bytes outside a-z stay as they are whatever the locale, so accented letters that differ in
    // case remain different names.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  }
  return folded;
}

std::string Where(const std::string& section, const std::string& key) { return "[" + section + "] " + key; }

void WarnNoValue(const Warn& warn, const std::string& section, const std::string& key) {
  warn(Where(section, key) + ": left out: lookups return no value for it (its key is longer than " +
       std::to_string(PROFILE_MAX_NAME_LENGTH) + " characters, or a piece of a longer line)");
}

// Receives the entries in text order and writes them in one form.
class EntryWriter {
 public:
  virtual ~EntryWriter() = default;
  virtual void Section(const std::string& name) = 0;
  virtual void Key(const std::string& section, const std::string& key, const std::optional<std::string>& value) = 0;
  virtual void Finish() = 0;
};

// The layout nlohmann::json::dump(2) gives, written as it goes.
class JsonWriter : public EntryWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  void Section(const std::string& name) override {
    CloseSection();
    // The separator goes in front of each item, so the writer need not know which one is last.
    out_ << (sections_ == 0 ? "{\n  " : ",\n  ") << JsonString(name) << ": {";
    ++sections_;
    // Each section starts its own count, or its first key would get a comma.
    keys_ = 0;
  }
  void Key(const std::string&, const std::string& key, const std::optional<std::string>& value) override {
    out_ << (keys_ == 0 ? "\n    " : ",\n    ") << JsonString(key) << ": " << (value ? JsonString(*value) : "null");
    ++keys_;
  }
  void Finish() override {
    CloseSection();
    out_ << (sections_ == 0 ? "{}\n" : "\n}\n");
  }

 private:
  void CloseSection() {
    // A section without keys closes on its own line as {}, and before the first section there is
    // nothing to close.
    if (sections_ != 0) out_ << (keys_ == 0 ? "}" : "\n  }");
  }

  std::ostream& out_;
  std::size_t sections_ = 0;
  std::size_t keys_ = 0;
};

class IniWriter : public EntryWriter {
 public:
  IniWriter(std::ostream& out, const Warn& warn) : out_(out), warn_(warn) {}
  void Section(const std::string& name) override {
    out_ << (first_ ? "" : "\n") << '[' << name << "]\n";
    first_ = false;
  }
  void Key(const std::string& section, const std::string& key, const std::optional<std::string>& value) override {
    if (!value) return WarnNoValue(warn_, section, key);
    out_ << key << '=' << EncodedValue(*value) << '\n';
  }
  void Finish() override {}

 private:
  std::ostream& out_;
  const Warn& warn_;
  bool first_ = true;
};

class ShellWriter : public EntryWriter {
 public:
  ShellWriter(std::ostream& out, const Warn& warn) : out_(out), warn_(warn) {}
  void Section(const std::string&) override {}
  void Key(const std::string& section, const std::string& key, const std::optional<std::string>& value) override {
    if (!value) return WarnNoValue(warn_, section, key);
    std::string name = ShellName(section, key);
    // Different pairs can give one name: section "a" with key "b_c" and section "a_b" with key "c"
    // both become a_b_c. The first keeps it, since a second assignment would replace its value in
    // the shell.
    if (!written_.insert(name).second) {
      return warn_(Where(section, key) + ": left out: its shell name " + name + " is taken by an earlier key");
    }
    out_ << name << '=' << ShellQuoted(*value) << '\n';
  }
  void Finish() override {}

 private:
  std::ostream& out_;
  const Warn& warn_;
  // Kept for the whole export, as names can clash across sections.
  std::unordered_set<std::string> written_;
};

class LinesWriter : public EntryWriter {
 public:
  LinesWriter(std::ostream& out, const Warn& warn) : out_(out), warn_(warn) {}
  void Section(const std::string&) override {}
  void Key(const std::string& section, const std::string& key, const std::optional<std::string>& value) override {
    if (!value) return WarnNoValue(warn_, section, key);
    out_ << '[' << section << "] " << key << '=' << *value << '\n';
  }
  void Finish() override {}

 private:
  std::ostream& out_;
  const Warn& warn_;
};

std::unique_ptr<EntryWriter> WriterFor(ExportFormat format, std::ostream& out, const Warn& warn) {
  switch (format) {
    case ExportFormat::kJson: return std::make_unique<JsonWriter>(out);
    case ExportFormat::kIni: return std::make_unique<IniWriter>(out, warn);
    case ExportFormat::kSh: return std::make_unique<ShellWriter>(out, warn);
    case ExportFormat::kLines: return std::make_unique<LinesWriter>(out, warn);
  }
  return nullptr;
}

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

void ExportProfile(const ProfileFile& profile, ExportFormat format, std::ostream& out, const Warn& warn) {
  const std::unique_ptr<EntryWriter> writer = WriterFor(format, out, warn);
  // Hashed, so that the walk stays linear in the number of names.
  std::unordered_set<std::string> sectionsSeen;
  for (const std::string& section : SectionNames(profile)) {
    // Skips the later section with all its keys: after [Main], a [MAIN] is not written.
    if (!sectionsSeen.insert(Folded(section)).second) continue;
    writer->Section(section);
    // Fresh for each section, so the same key may appear under several sections.
    std::unordered_set<std::string> keysSeen;
    for (const std::string& key : KeyNames(profile, section)) {
      if (keysSeen.insert(Folded(key)).second) writer->Key(section, key, CleanedValue(profile, section, key));
    }
  }
  writer->Finish();
}

std::string AsUtf8(std::string_view text) {
  bool valid = true;
  for (std::size_t at = 0; valid && at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    // A length of 0 ends the loop, which would otherwise stay at the same byte.
    valid = length != 0;
    at += length;
  }
  // The choice covers the whole text: one invalid byte makes even the valid sequences beside it
  // convert byte by byte.
  if (valid) return std::string(text);
  std::string converted;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      converted += c;
    } else {
      // Latin-1 bytes equal their code points, so two UTF-8 bytes hold any of them: E9 becomes C3
      // A9.
      converted += static_cast<char>(0xC0 | (byte >> 6));
      converted += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return converted;
}

// dump() throws on invalid UTF-8 by default, so the text is converted first.
std::string JsonString(std::string_view text) { return nlohmann::json(AsUtf8(text)).dump(); }

std::string ShellName(std::string_view section, std::string_view key) {
  // Only the section can put a digit first: the empty section leaves '_'.
  std::string name = !section.empty() && section[0] >= '0' && section[0] <= '9' ? "_" : "";
  for (const std::string_view part : {section, std::string_view("_"), key}) {
    // Works on bytes, so a two-byte UTF-8 letter becomes two underscores. Section "2 x" with key
    // "k" gives _2_x_k.
    for (const char c : part) name += IsAsciiAlnum(c) || c == '_' ? c : '_';
  }
  return name;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped ' added
      // and the quote opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace profilectl
