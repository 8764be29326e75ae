#include "bench/edit_workload.h"

#include <SimpleIni.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "profile/profile_handler.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Edit {
  std::string section;
  std::string key;
  std::string value;
};

std::string Lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return text;
}

// The same length, and different under any case folding: each digit and
// letter moves on by one within its kind.
std::string Changed(std::string value) {
  for (char& c : value) {
    if (c >= '0' && c <= '9') c = c == '9' ? '0' : static_cast<char>(c + 1);
    else if (c >= 'a' && c <= 'z') c = c == 'z' ? 'a' : static_cast<char>(c + 1);
    else if (c >= 'A' && c <= 'Z') c = c == 'Z' ? 'A' : static_cast<char>(c + 1);
  }
  return value;
}

bool IsPlainWord(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!word) return false;
  }
  return true;
}

// Key lines "key=value" whose key and value are plain words, in sections
// whose name occurs once: both libraries then find exactly that line.
struct ProfileShape {
  std::vector<Edit> plainKeys;
  std::vector<std::string> sections;
};

ProfileShape Survey(const std::string& profile) {
  ProfileShape shape;
  std::set<std::string> seenSections, repeatedSections, seenKeys;
  std::string section;
  std::vector<Edit> candidates;
  std::size_t position = 0;
  while (position < profile.size()) {
    std::size_t end = profile.find_first_of("\r\n", position);
    if (end == std::string::npos) end = profile.size();
    const std::string line = profile.substr(position, end - position);
    position = profile.find_first_not_of("\r\n", end);
    if (position == std::string::npos) position = profile.size();
    if (!line.empty() && line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string::npos) continue;
      section = line.substr(1, close - 1);
      if (!seenSections.insert(Lower(section)).second) repeatedSections.insert(Lower(section));
      if (IsPlainWord(section)) shape.sections.push_back(section);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (section.empty() || equals == std::string::npos) continue;
    Edit edit{section, line.substr(0, equals), line.substr(equals + 1)};
    if (!IsPlainWord(edit.section) || !IsPlainWord(edit.key) || !IsPlainWord(edit.value)) continue;
    if (!seenKeys.insert(Lower(section) + '\n' + Lower(edit.key)).second) continue;
    candidates.push_back(edit);
  }
  for (Edit& edit : candidates) {
    if (repeatedSections.count(Lower(edit.section)) == 0) shape.plainKeys.push_back(std::move(edit));
  }
  return shape;
}

struct Workload {
  std::vector<Edit> sets;       // existing keys, new values of the same length
  std::vector<Edit> additions;  // new keys in existing sections, then new sections
};

Workload ChooseEdits(const std::string& profile) {
  const ProfileShape shape = Survey(profile);
  Workload workload;
  std::mt19937 random(20240601);
  std::vector<Edit> keys = shape.plainKeys;
  std::shuffle(keys.begin(), keys.end(), random);
  for (std::size_t i = 0; i < keys.size() && workload.sets.size() < 10000; ++i) {
    workload.sets.push_back({keys[i].section, keys[i].key, Changed(keys[i].value)});
  }
  for (int i = 0; i < 1000 && !shape.sections.empty(); ++i) {
    workload.additions.push_back({shape.sections[random() % shape.sections.size()], "added_key_" + std::to_string(i),
                                  "value" + std::to_string(i)});
  }
  for (int i = 0; i < 100; ++i) {
    workload.additions.push_back({"AddedSection" + std::to_string(i), "first", std::to_string(i)});
  }
  return workload;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

bool HoldsEveryEdit(profile::Handler& handler, const Workload& workload) {
  ::ProfileHandler* host = profile::ToHost(&handler);
  char value[2048];
  for (const auto* edits : {&workload.sets, &workload.additions}) {
    for (const Edit& edit : *edits) {
      if (host->vtable->GetString(host, edit.section.c_str(), edit.key.c_str(), value, sizeof value) == 0 ||
          edit.value != value) {
        return false;
      }
    }
  }
  return true;
}

EditTimings TimeHandler(const std::string& path, const Workload& workload, bool& verified) {
  EditTimings timings;
  profile::Handler* handler = profile::Handler::Create();
  if (handler == nullptr) return timings;
  ::ProfileHandler* host = profile::ToHost(handler);
  const ProfileHandlerInterface& table = *host->vtable;
  bool allApplied = table.Open(host, path.c_str()) == 0;

  Clock::time_point start = Clock::now();
  for (const Edit& edit : workload.sets) {
    allApplied &= table.SetString(host, edit.section.c_str(), edit.key.c_str(), edit.value.c_str()) != 0;
  }
  timings.setMs = MillisecondsSince(start);
  start = Clock::now();
  for (const Edit& edit : workload.additions) {
    allApplied &= table.SetString(host, edit.section.c_str(), edit.key.c_str(), edit.value.c_str()) != 0;
  }
  timings.addMs = MillisecondsSince(start);
  start = Clock::now();
  allApplied &= table.Save(host) != 0;
  timings.saveMs = MillisecondsSince(start);
  start = Clock::now();
  table.Reload(host);
  timings.reloadMs = MillisecondsSince(start);

  verified = allApplied && HoldsEveryEdit(*handler, workload);
  profile::Handler::Destroy(handler);
  return timings;
}

EditTimings TimeSimpleIni(const std::string& profile, const std::string& path, const Workload& workload) {
  EditTimings timings;
  CSimpleIniA ini;
  ini.SetUnicode(false);
  ini.SetMultiKey(false);
  if (ini.LoadData(profile.data(), profile.size()) < 0) return timings;

  Clock::time_point start = Clock::now();
  for (const Edit& edit : workload.sets) ini.SetValue(edit.section.c_str(), edit.key.c_str(), edit.value.c_str());
  timings.setMs = MillisecondsSince(start);
  start = Clock::now();
  for (const Edit& edit : workload.additions) {
    ini.SetValue(edit.section.c_str(), edit.key.c_str(), edit.value.c_str());
  }
  timings.addMs = MillisecondsSince(start);
  start = Clock::now();
  ini.SaveFile(path.c_str());
  timings.saveMs = MillisecondsSince(start);
  return timings;
}

}  // namespace

EditWorkloadResult RunEditWorkload(const std::string& profile, const std::string& folder) {
  const Workload workload = ChooseEdits(profile);
  const std::string handlerPath = folder + "/edit_workload.ini";
  WriteWholeFile(handlerPath, profile);
  EditWorkloadResult result;
  result.handler = TimeHandler(handlerPath, workload, result.verified);
  result.verified &= workload.sets.size() == 10000;
  result.simpleIni = TimeSimpleIni(profile, folder + "/edit_workload_simpleini.ini", workload);
  std::remove(handlerPath.c_str());
  std::remove((folder + "/edit_workload_simpleini.ini").c_str());
  return result;
}

}  // namespace bench
