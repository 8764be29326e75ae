/*
 * Plans a repeatable set of edits for a generated profile, then times an engine carrying them out
 * on a copy of the file. The plan holds keys as they stand in the text, and each run translates
 * them by its engine's naming rule before any clock starts. Setting, adding, saving and, where
 * needed, refreshing are timed separately and in that order. The edits are then looked up twice,
 * untimed: in the engine that made them and in a new one that loads the saved copy.
 */
#include "bench/edit_workload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string_view>
#include <vector>

#include "bench/engines.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Folds ASCII letters only, whatever the locale; texts of different lengths are unequal.
bool EqualFolded(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Everything behind the line's '=' up to its end: what the module
// overwrites.
std::string_view RawValue(const GeneratedProfile& profile, const KeyRecord& key) {
  const std::string_view text = profile.text;
  const std::size_t begin = key.keyBegin + key.rawKeyLength + 1;
  const std::size_t end = text.find_first_of("\r\n", begin);
  return text.substr(begin, (end == std::string_view::npos ? text.size() : end) - begin);
}

// A value of `length` letters and digits, different from both old forms.
std::string NewValue(std::size_t number, std::size_t length, std::string_view raw, std::string_view core) {
  // Number 7 and length 5 give "v7x", then 'a' + 3 and 'a' + 4: "v7xde". A length of 2 cuts it to
  // "v7". The last loop may exceed the length: an empty old value, asked for length 0, becomes
  // "q".
  std::string value = "v" + std::to_string(number) + "x";
  while (value.size() < length) value += static_cast<char>('a' + value.size() % 26);
  value.resize(length);
  while (EqualFolded(value, raw) || EqualFolded(value, core)) value += 'q';
  return value;
}

std::size_t CountWrong(Engine& engine, const WorkList& sets, const WorkList& additions) {
  std::size_t wrong = 0;
  for (const WorkList* edits : {&sets, &additions}) {
    for (std::size_t i = 0; i < edits->Size(); ++i) {
      const WorkList::Item edit = (*edits)[i];
      const auto value = engine.Value(edit.section, edit.key);
      if (!value || *value != edit.text) ++wrong;
    }
  }
  return wrong;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream source(from, std::ios::binary);
  std::ofstream target(to, std::ios::binary);
  target << source.rdbuf();
  // The flush brings write errors to light before the result is formed. An empty source also
  // fails, as inserting no characters sets the target's failbit.
  return source && target.flush();
}

}  // namespace

EditPlan ChooseEdits(const GeneratedProfile& profile) {
  EditPlan plan;
  // The standard fixes this generator's sequence for a seed, so equal profiles get equal plans.
  std::mt19937 random(20240602);
  std::vector<std::uint32_t> order(profile.keys.size());
  std::iota(order.begin(), order.end(), 0u);
  const std::size_t sets = std::min<std::size_t>(10000, order.size());
  for (std::size_t i = 0; i < sets; ++i) {
    // Fisher-Yates, one step per key chosen; % keeps it the same everywhere.
    std::swap(order[i], order[i + random() % (order.size() - i)]);
    const KeyRecord& key = profile.keys[order[i]];
    const std::string_view raw = RawValue(profile, key);
    std::size_t length = raw.size();
    // For an old value of 10 bytes, i = 0 keeps 10, i = 1 gives 5 and i = 2 gives 10 + 1 + 2 = 13.
    // The minimum of 1 keeps a shortened value from being empty.
    if (i % 3 == 1) length = std::max<std::size_t>(1, raw.size() / 2);
    if (i % 3 == 2) length = raw.size() + 1 + i % 16;
    plan.sets.Add(profile.SectionName(key), profile.RawKey(key), NewValue(i, length, raw, profile.Core(key)));
  }
  // Without sections the modulo below would divide by zero, so no keys are added then.
  for (std::size_t i = 0; i < 1000 && !profile.sections.empty(); ++i) {
    const SectionRecord& section = profile.sections[random() % profile.sections.size()];
    plan.additions.Add(std::string_view(profile.text).substr(section.nameBegin, section.nameLength),
                       "AddedKey" + std::to_string(i), "added" + std::to_string(i));
  }
  for (std::size_t i = 0; i < 100; ++i) {
    plan.additions.Add("AddedSection" + std::to_string(i), "First", std::to_string(i));
  }
  return plan;
}

EditOutcome RunEdits(const std::string& engineName, const std::string& path, const EditPlan& plan) {
  EditOutcome outcome;
  const std::string work = path + "." + engineName + ".edit";
  auto engine = MakeEngine(engineName);
  if (engine == nullptr || !engine->CanEdit() || !CopyFile(path, work)) return outcome;
  const auto name = [&](std::string_view rawKey) { return engine->KeyName(rawKey); };
  // Converted here so that the timed loops hold nothing but the engine's calls and the list
  // access.
  const WorkList sets = plan.sets.WithKeys(name);
  const WorkList additions = plan.additions.WithKeys(name);

  bool succeeded = engine->OpenForEditing(work.c_str());
  Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < sets.Size(); ++i) {
    // &= does not short-circuit, so after a failure the remaining calls are still made and timed.
    succeeded &= engine->Set(sets[i].section, sets[i].key, sets[i].text);
  }
  outcome.timings.setMs = MillisecondsSince(start);
  start = Clock::now();
  for (std::size_t i = 0; i < additions.Size(); ++i) {
    succeeded &= engine->Set(additions[i].section, additions[i].key, additions[i].text);
  }
  outcome.timings.addMs = MillisecondsSince(start);
  start = Clock::now();
  succeeded &= engine->Save();
  outcome.timings.saveMs = MillisecondsSince(start);
  if (engine->NeedsRefresh()) {
    start = Clock::now();
    succeeded &= engine->Refresh();
    outcome.timings.refreshMs = MillisecondsSince(start);
  }
  outcome.ran = succeeded;

  // Untimed: every edit in the engine's memory, and in the file it saved
  // as a fresh engine reads it.
  outcome.wrong = CountWrong(*engine, sets, additions);
  // The first engine is gone before the file is read back, so the second check rests on the saved
  // bytes alone.
  engine.reset();
  auto fresh = MakeEngine(engineName);
  // A file that will not load counts every edit as wrong. An edit lost both in memory and in the
  // file counts twice, so wrong can reach double the number of edits.
  outcome.wrong += fresh->LoadFile(work.c_str()) ? CountWrong(*fresh, sets, additions) : sets.Size() + additions.Size();
  fresh.reset();
  std::remove(work.c_str());
  return outcome;
}

}  // namespace bench
