// profile_bench: the module beside the INI readers a user would pick
// instead (inih into a map of maps, SimpleIni, GKeyFile; on Windows
// kernel32's profile functions instead of GKeyFile, and the module is the
// DLL), on profiles of several shapes and sizes (bench/profile_shapes.h),
// in the same run.
//
//   profile_bench [--shapes a,b,...] [--sizes 150K,1.5M,15M,150M]
//                 [--rounds N] [--first-round N] [--lookups N] [--quick]
//
// Every measurement of an engine runs in a fresh process, started by this
// program, so that no engine inherits another's heap or warm caches; the
// engines take turns round by round, so that other work on the machine
// falls on all of them alike, and each engine's best round counts. A run
// of one round that stands for round N of a longer series (another build's
// runs in between, scripts/windows/bench.sh) takes the turns of that round
// with --first-round N.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_system.h"
#include "bench/edit_workload.h"
#include "bench/engines.h"
#include "bench/memory_probe.h"
#include "bench/profile_shapes.h"
#include "bench/work_list.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kNever = std::numeric_limits<double>::infinity();
// Values checked against what was written, before lookups are timed.
constexpr std::size_t kCheckedValues = 2000;
// The block the memory probes use: larger than a processor's caches.
constexpr std::size_t kProbeBytes = std::size_t{64} << 20;
// Lookups stop after this long, the time per lookup taken over those
// done: kernel32's profile functions take milliseconds for one.
constexpr double kLookupSeconds = 10.0;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

// ---- The child processes: each measures one engine and prints its figures.

// Loads the text `loads` times on fresh engines (fewer when they take
// more than 5 s together), checks values, times the lookups, then reads
// the keys of `section` by their place where the engine can. Prints: best
// load in seconds, ns per lookup, values checked wrong, lookups that found
// nothing, seconds and keys of the reading by place.
int LookupChild(const std::string& engineName, const std::string& profilePath, const std::string& queriesPath,
                int loads, const std::string& section) {
  const std::string text = ReadWholeFile(profilePath);
  WorkList queries;
  if (!queries.Read(queriesPath)) return 1;
  std::unique_ptr<Engine> engine = MakeEngine(engineName);
  if (engine == nullptr) return 1;
  const WorkList named = queries.WithKeys([&](std::string_view raw) { return engine->KeyName(raw); });

  double best = kNever;
  double total = 0;
  for (int load = 0; load < loads && (load < 2 || total < 5.0); ++load) {
    engine.reset();  // the old engine's teardown is not timed
    engine = MakeEngine(engineName);
    const Clock::time_point start = Clock::now();
    if (!engine->LoadText(text)) return 1;
    const double elapsed = SecondsSince(start);
    best = std::min(best, elapsed);
    total += elapsed;
  }

  std::size_t wrong = 0;
  for (std::size_t i = 0; i < std::min(kCheckedValues, named.Size()); ++i) {
    const auto value = engine->Value(named[i].section, named[i].key);
    if (!value || value->find(named[i].text) == std::string::npos) ++wrong;
  }

  // The timed loop reads the names from a list of their own: among the
  // expected values (up to 2 KB each on long values) every lookup would
  // first miss the caches on its own query, a cost of the benchmark that
  // every engine would pay alike.
  WorkList names;
  for (std::size_t i = 0; i < named.Size(); ++i) names.Add(named[i].section, named[i].key, {});
  std::size_t found = 0;
  std::size_t done = 0;
  const Clock::time_point start = Clock::now();
  for (; done < names.Size() && (done % 256 != 0 || SecondsSince(start) < kLookupSeconds); ++done) {
    found += engine->Lookup(names[done].section, names[done].key);
  }
  const double ns = SecondsSince(start) * 1e9 / static_cast<double>(std::max<std::size_t>(1, done));

  const Clock::time_point enumeration = Clock::now();
  const std::size_t enumerated = engine->EnumerateByPlace(section.c_str());
  const double enumerationSeconds = SecondsSince(enumeration);
  std::printf("%.9f %.3f %zu %zu %.9f %zu\n", best, ns, wrong, done - found, enumerationSeconds, enumerated);
  return 0;
}

// Loads the file and prints how far the resident set rose above where it
// stood before, at its peak, in kB.
int MemoryChild(const std::string& engineName, const std::string& profilePath) {
  const long before = ResidentKilobytes();
  std::unique_ptr<Engine> engine = MakeEngine(engineName);
  if (engine == nullptr || !engine->LoadFile(profilePath.c_str())) return 1;
  std::printf("%ld\n", PeakResidentKilobytes() - before);
  return 0;
}

// Prints: ran (0/1), set, add, save and refresh ms, edits wrong.
int EditChild(const std::string& engineName, const std::string& profilePath, const std::string& setsPath,
              const std::string& additionsPath) {
  EditPlan plan;
  if (!plan.sets.Read(setsPath) || !plan.additions.Read(additionsPath)) return 1;
  const EditOutcome outcome = RunEdits(engineName, profilePath, plan);
  const EditTimings& t = outcome.timings;
  std::printf("%d %.3f %.3f %.3f %.3f %zu\n", outcome.ran ? 1 : 0, t.setMs, t.addMs, t.saveMs, t.refreshMs,
              outcome.wrong);
  return 0;
}

// ---- What one shape at one size measured.

struct EngineResult {
  int loadRuns = 0;  // rounds whose child loaded the text
  double loadSeconds = kNever;
  double lookupNs = kNever;
  std::size_t wrongValues = 0;  // the most over rounds
  std::size_t missedLookups = 0;
  double enumerationSeconds = kNever;  // reading the largest section's keys by place, best round
  std::size_t enumeratedKeys = 0;
  double memoryBytes = -1;
  bool editable = false;
  bool edited = false;  // some round ran every edit
  EditTimings edit;     // the round with the best total
  std::size_t wrongEdits = 0;

  // Whether the engine read the text as it was written.
  bool Reads() const { return loadRuns > 0 && wrongValues == 0 && missedLookups == 0; }
  bool EditsLanded() const { return edited && wrongEdits == 0; }
};

struct SizeCase {
  std::string label;
  std::size_t bytes = 0;
};

struct CaseResult {
  const Shape* shape = nullptr;
  SizeCase size;
  std::size_t bytes = 0;
  std::size_t sections = 0;
  std::size_t keys = 0;
  std::size_t lookups = 0;
  std::size_t sets = 0;
  std::string largestSection;  // the section with the most keys
  std::size_t largestSectionKeys = 0;
  std::vector<EngineResult> engines;  // as EngineNames()
};

struct Settings {
  std::vector<const Shape*> shapes;
  std::vector<SizeCase> sizes;
  int rounds = 2;
  int firstRound = 0;  // the turns of the first round: (engine + this) % engines
  int loads = 7;
  std::size_t lookups = 300000;
};

// The module's figures against the fastest peer that read the text;
// NaN where no peer did.
struct Ratios {
  double load = NAN;    // module's rate / fastest peer's
  double lookup = NAN;  // module's time / fastest peer's
  double memory = NAN;  // module's growth / file
  double edit = NAN;    // fastest peer's time / module's
  double enumeration = NAN;  // module's reading of the largest section by place / its load
};

Ratios RatiosOf(const CaseResult& result) {
  const EngineResult& module = result.engines[0];
  double load = kNever, lookup = kNever, edit = kNever;
  for (std::size_t e = 1; e < result.engines.size(); ++e) {
    const EngineResult& peer = result.engines[e];
    if (!peer.Reads()) continue;
    load = std::min(load, peer.loadSeconds);
    lookup = std::min(lookup, peer.lookupNs);
    if (peer.EditsLanded()) edit = std::min(edit, peer.edit.TotalMs());
  }
  Ratios ratios;
  if (!module.Reads()) return ratios;
  if (load != kNever) ratios.load = load / module.loadSeconds;
  if (lookup != kNever) ratios.lookup = module.lookupNs / lookup;
  if (module.memoryBytes >= 0) ratios.memory = module.memoryBytes / static_cast<double>(result.bytes);
  // Timed even when some edits did not land; the report says so.
  if (edit != kNever && module.edited) ratios.edit = edit / module.edit.TotalMs();
  // GetKeyAt counts comment lines too.
  if (module.enumeratedKeys >= result.largestSectionKeys && module.enumeratedKeys > 0) {
    ratios.enumeration = module.enumerationSeconds / module.loadSeconds;
  }
  return ratios;
}

void Progress(const CaseResult& result, const char* what, int round, int rounds) {
  std::fprintf(stderr, "%s %s: %s, round %d of %d\n", result.shape->name, result.size.label.c_str(), what, round + 1,
               rounds);
}

CaseResult MeasureCase(const Shape& shape, const SizeCase& size, const Settings& settings) {
  const std::vector<std::string>& names = EngineNames();
  CaseResult result;
  result.shape = &shape;
  result.size = size;
  result.engines.resize(names.size());

  // The text, the copy with '#' comments, the lookups and the edits go to
  // files that the child processes read.
  const std::string base = TemporaryPath(std::string(shape.name) + "_" + std::to_string(size.bytes));
  const std::string plainPath = base + ".ini";
  const std::string hashPath = base + ".hash.ini";
  const std::string queriesPath = base + ".queries";
  const std::string setsPath = base + ".sets";
  const std::string additionsPath = base + ".additions";
  {
    GeneratedProfile profile = Generate(shape, size.bytes);
    result.bytes = profile.text.size();
    result.sections = profile.sections.size();
    result.keys = profile.keys.size();
    std::vector<std::size_t> keysOf(profile.sections.size());
    for (const KeyRecord& key : profile.keys) ++keysOf[key.section];
    const auto largest = std::max_element(keysOf.begin(), keysOf.end());
    if (largest != keysOf.end()) {
      const SectionRecord& section = profile.sections[static_cast<std::size_t>(largest - keysOf.begin())];
      result.largestSection = profile.text.substr(section.nameBegin, section.nameLength);
      result.largestSectionKeys = *largest;
    }
    WorkList queries;
    std::mt19937 random(7);
    for (std::size_t i = 0; i < settings.lookups && !profile.keys.empty(); ++i) {
      const KeyRecord& key = profile.keys[random() % profile.keys.size()];
      queries.Add(profile.SectionName(key), profile.RawKey(key), profile.Core(key));
    }
    result.lookups = queries.Size();
    const EditPlan plan = ChooseEdits(profile);
    result.sets = plan.sets.Size();
    if (!WriteWholeFile(plainPath, profile.text) || !queries.Write(queriesPath) || !plan.sets.Write(setsPath) ||
        !plan.additions.Write(additionsPath) || !WriteWholeFile(hashPath, WithHashComments(std::move(profile.text)))) {
      std::fprintf(stderr, "cannot write the benchmark's files beside %s\n", base.c_str());
      std::exit(1);
    }
  }
  const auto pathFor = [&](std::size_t e) { return WantsHashComments(names[e]) ? hashPath : plainPath; };

  for (int round = 0; round < settings.rounds; ++round) {
    Progress(result, "loads and lookups", round, settings.rounds);
    for (std::size_t turn = 0; turn < names.size(); ++turn) {
      const std::size_t e = (turn + static_cast<std::size_t>(round + settings.firstRound)) % names.size();
      const std::string output = RunChild({"--lookup-child", names[e], pathFor(e), queriesPath,
                                           std::to_string(settings.loads), result.largestSection});
      double seconds = 0, ns = 0, enumeration = 0;
      std::size_t wrong = 0, missed = 0, enumerated = 0;
      EngineResult& engine = result.engines[e];
      if (std::sscanf(output.c_str(), "%lf %lf %zu %zu %lf %zu", &seconds, &ns, &wrong, &missed, &enumeration,
                      &enumerated) != 6) {
        continue;
      }
      ++engine.loadRuns;
      engine.enumerationSeconds = std::min(engine.enumerationSeconds, enumeration);
      engine.enumeratedKeys = enumerated;
      engine.loadSeconds = std::min(engine.loadSeconds, seconds);
      engine.lookupNs = std::min(engine.lookupNs, ns);
      engine.wrongValues = std::max(engine.wrongValues, wrong);
      engine.missedLookups = std::max(engine.missedLookups, missed);
    }
  }
  Progress(result, "memory", 0, 1);
  for (std::size_t e = 0; e < names.size(); ++e) {
    const std::string output = RunChild({"--memory-child", names[e], pathFor(e)});
    if (!output.empty()) result.engines[e].memoryBytes = std::strtod(output.c_str(), nullptr) * 1024;
  }
  for (int round = 0; round < settings.rounds; ++round) {
    Progress(result, "editing", round, settings.rounds);
    for (std::size_t turn = 0; turn < names.size(); ++turn) {
      const std::size_t e = (turn + static_cast<std::size_t>(round + settings.firstRound)) % names.size();
      EngineResult& engine = result.engines[e];
      engine.editable = MakeEngine(names[e])->CanEdit();
      if (!engine.editable) continue;
      const std::string output = RunChild({"--edit-child", names[e], pathFor(e), setsPath, additionsPath});
      int ran = 0;
      EditTimings t;
      std::size_t wrong = 0;
      if (std::sscanf(output.c_str(), "%d %lf %lf %lf %lf %zu", &ran, &t.setMs, &t.addMs, &t.saveMs, &t.refreshMs,
                      &wrong) != 6 ||
          ran == 0) {
        continue;
      }
      engine.wrongEdits = std::max(engine.wrongEdits, wrong);
      if (!engine.edited || t.TotalMs() < engine.edit.TotalMs()) engine.edit = t;
      engine.edited = true;
    }
  }
  for (const std::string& path : {plainPath, hashPath, queriesPath, setsPath, additionsPath}) {
    std::remove(path.c_str());
  }
  return result;
}

// ---- The report, as Markdown tables.

std::string Fixed(double value, int decimals) {
  if (std::isnan(value) || value == kNever) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Grouped(std::size_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

void PrintEngineTable(const CaseResult& result) {
  const std::vector<std::string>& names = EngineNames();
  std::printf("\n### %s, %s: %.2f MB, %s sections, %s keys\n\n", result.shape->name, result.size.label.c_str(),
              static_cast<double>(result.bytes) / 1e6, Grouped(result.sections).c_str(), Grouped(result.keys).c_str());
  std::printf("| engine | load MB/s | GetString ns | memory / file | set ms | add ms | save ms | reload ms | "
              "editing ms |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::string notes;
  for (std::size_t e = 0; e < names.size(); ++e) {
    const EngineResult& engine = result.engines[e];
    const double rate = engine.loadRuns > 0 ? static_cast<double>(result.bytes) / 1e6 / engine.loadSeconds : NAN;
    const bool edits = engine.edited;
    std::printf("| %s%s | %s | %s | %s | %s | %s | %s | %s | %s |\n", names[e].c_str(), engine.Reads() ? "" : " *",
                Fixed(rate, 1).c_str(), Fixed(engine.loadRuns > 0 ? engine.lookupNs : NAN, 0).c_str(),
                Fixed(engine.memoryBytes >= 0 ? engine.memoryBytes / static_cast<double>(result.bytes) : NAN, 2).c_str(),
                Fixed(edits ? engine.edit.setMs : NAN, 1).c_str(), Fixed(edits ? engine.edit.addMs : NAN, 1).c_str(),
                Fixed(edits ? engine.edit.saveMs : NAN, 1).c_str(),
                Fixed(edits && e == 0 ? engine.edit.refreshMs : NAN, 1).c_str(),
                Fixed(edits ? engine.edit.TotalMs() : NAN, 1).c_str());
    if (engine.loadRuns == 0) {
      notes += "- " + names[e] + " refused the text.\n";
    } else if (!engine.Reads()) {
      notes += "- " + names[e] + " does not read the text as written: " + Grouped(engine.wrongValues) + " of " +
               Grouped(std::min(kCheckedValues, result.lookups)) + " values checked wrong or missing, " +
               Grouped(engine.missedLookups) + " of " + Grouped(result.lookups) +
               " lookups found nothing; left out of the ratios.\n";
    }
    if (engine.editable && !engine.edited) notes += "- " + names[e] + ": the editing workload failed.\n";
    if (engine.edited && engine.wrongEdits != 0) {
      notes += "- " + names[e] + ": " + Grouped(engine.wrongEdits) + " edits missing or wrong afterwards.\n";
    }
  }
  const Ratios ratios = RatiosOf(result);
  std::printf("\nThe module: load %sx the fastest peer's rate, GetString %sx its time, memory %sx the file, "
              "editing %sx as fast as the fastest peer (%s sets).\n",
              Fixed(ratios.load, 2).c_str(), Fixed(ratios.lookup, 2).c_str(), Fixed(ratios.memory, 2).c_str(),
              Fixed(ratios.edit, 2).c_str(), Grouped(result.sets).c_str());
  const EngineResult& module = result.engines[0];
  std::printf("GetKeyAt reads the %s lines of the largest section, [%s], in %s ms: %sx a load.\n",
              Grouped(module.enumeratedKeys).c_str(), result.largestSection.c_str(),
              Fixed(module.enumerationSeconds * 1e3, 1).c_str(), Fixed(ratios.enumeration, 2).c_str());
  if (!notes.empty()) std::printf("\n%s", notes.c_str());
}

// The worst of one ratio over the shapes of a size, with the shape.
struct Worst {
  double value = NAN;
  const char* shape = "-";
  void Take(double candidate, const char* name, bool higherIsWorse) {
    if (std::isnan(candidate)) return;
    if (std::isnan(value) || (higherIsWorse ? candidate > value : candidate < value)) {
      value = candidate;
      shape = name;
    }
  }
  std::string Text(int decimals) const { return Fixed(value, decimals) + " (" + shape + ")"; }
};

void PrintSummary(const std::vector<CaseResult>& results, const Settings& settings) {
  std::printf("## Worst shape per size\n\n");
  std::printf("The module against the fastest peer that reads the shape; targets at 15 MB: load at least 3x, "
              "GetString at most 0.33x, memory at most 2.5x the file, editing at least 2x; and GetKeyAt over the "
              "largest section at most 10 loads.\n\n");
  std::printf("| size | load rate / fastest peer | GetString time / fastest peer | memory / file | "
              "editing speed / fastest peer | GetKeyAt / load |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const SizeCase& size : settings.sizes) {
    Worst load, lookup, memory, edit, enumeration;
    for (const CaseResult& result : results) {
      if (result.size.bytes != size.bytes) continue;
      const Ratios ratios = RatiosOf(result);
      load.Take(ratios.load, result.shape->name, false);
      lookup.Take(ratios.lookup, result.shape->name, true);
      memory.Take(ratios.memory, result.shape->name, true);
      edit.Take(ratios.edit, result.shape->name, false);
      enumeration.Take(ratios.enumeration, result.shape->name, true);
    }
    std::printf("| %s | %s | %s | %s | %s | %s |\n", size.label.c_str(), load.Text(2).c_str(),
                lookup.Text(2).c_str(), memory.Text(2).c_str(), edit.Text(2).c_str(), enumeration.Text(2).c_str());
  }

  // Rates at the largest size against 1.5 MB.
  const SizeCase* largest = nullptr;
  const SizeCase* middle = nullptr;
  for (const SizeCase& size : settings.sizes) {
    if (size.bytes == 1500 * 1000) middle = &size;
    if (largest == nullptr || size.bytes > largest->bytes) largest = &size;
  }
  if (middle != nullptr && largest != nullptr && largest->bytes > middle->bytes) {
    std::printf("\n## The module's rates at %s against 1.5 MB\n\nTarget at 150 MB: at least 0.67.\n\n",
                largest->label.c_str());
    std::printf("| shape | load rate | editing rate |\n|---|---:|---:|\n");
    for (const CaseResult& big : results) {
      if (big.size.bytes != largest->bytes) continue;
      for (const CaseResult& small : results) {
        if (small.size.bytes != middle->bytes || small.shape != big.shape) continue;
        const EngineResult& b = big.engines[0];
        const EngineResult& s = small.engines[0];
        const double bytesRatio = static_cast<double>(big.bytes) / static_cast<double>(small.bytes);
        const double load = b.Reads() && s.Reads() ? s.loadSeconds / b.loadSeconds * bytesRatio : NAN;
        const double edit = b.edited && s.edited ? s.edit.TotalMs() / b.edit.TotalMs() * bytesRatio : NAN;
        std::printf("| %s | %s | %s |\n", big.shape->name, Fixed(load, 2).c_str(), Fixed(edit, 2).c_str());
      }
    }
  }

  std::printf("\n## Ratios per shape and size\n\n| shape | size | load | GetString | memory | editing | GetKeyAt |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|\n");
  for (const CaseResult& result : results) {
    const Ratios ratios = RatiosOf(result);
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", result.shape->name, result.size.label.c_str(),
                Fixed(ratios.load, 2).c_str(), Fixed(ratios.lookup, 2).c_str(), Fixed(ratios.memory, 2).c_str(),
                Fixed(ratios.edit, 2).c_str(), Fixed(ratios.enumeration, 2).c_str());
  }
}

// ---- Options.

std::vector<std::string> SplitCommas(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream stream(list);
  for (std::string item; std::getline(stream, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// "150K", "1.5M": decimal kilobytes and megabytes.
bool ParseSize(const std::string& text, SizeCase& size) {
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  const std::string unit = end;
  if (number <= 0 || (unit != "K" && unit != "M")) return false;
  size.bytes = static_cast<std::size_t>(std::llround(number * (unit == "K" ? 1e3 : 1e6)));
  size.label = Fixed(number, number == std::floor(number) ? 0 : 1) + (unit == "K" ? " KB" : " MB");
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: profile_bench [--shapes a,b,...] [--sizes 150K,1.5M,15M,150M] [--rounds N] [--first-round N] "
               "[--lookups N] [--quick]\n  shapes:");
  for (const Shape& shape : Shapes()) std::fprintf(stderr, " %s", shape.name);
  std::fprintf(stderr, "\n  defaults: every shape, --sizes 150K,1.5M,15M --rounds 2 --lookups 300000\n"
                       "  --quick: --sizes 150K,1.5M --rounds 1 --lookups 100000, three loads a round\n");
  return 2;
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 6 && args[0] == "--lookup-child") {
    return LookupChild(args[1], args[2], args[3], std::atoi(args[4].c_str()), args[5]);
  }
  if (args.size() == 3 && args[0] == "--memory-child") return MemoryChild(args[1], args[2]);
  if (args.size() == 5 && args[0] == "--edit-child") return EditChild(args[1], args[2], args[3], args[4]);

  Settings settings;
  std::vector<std::string> sizes = {"150K", "1.5M", "15M"};
  std::vector<std::string> shapes;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--quick") {
      sizes = {"150K", "1.5M"};
      settings.rounds = 1;
      settings.loads = 3;
      settings.lookups = 100000;
    } else if (args[i] == "--shapes" && hasValue) {
      shapes = SplitCommas(args[++i]);
    } else if (args[i] == "--sizes" && hasValue) {
      sizes = SplitCommas(args[++i]);
    } else if (args[i] == "--rounds" && hasValue) {
      settings.rounds = std::atoi(args[++i].c_str());
      if (settings.rounds < 1) return Usage();
    } else if (args[i] == "--first-round" && hasValue) {
      settings.firstRound = std::atoi(args[++i].c_str()) - 1;
      if (settings.firstRound < 0) return Usage();
    } else if (args[i] == "--lookups" && hasValue) {
      settings.lookups = std::strtoul(args[++i].c_str(), nullptr, 10);
      if (settings.lookups < 1) return Usage();
    } else {
      return Usage();
    }
  }
  for (const std::string& name : shapes) {
    const Shape* shape = FindShape(name);
    if (shape == nullptr) return Usage();
    settings.shapes.push_back(shape);
  }
  if (shapes.empty()) {
    for (const Shape& shape : Shapes()) settings.shapes.push_back(&shape);
  }
  for (const std::string& text : sizes) {
    SizeCase size;
    if (!ParseSize(text, size)) return Usage();
    settings.sizes.push_back(size);
  }

  // Before the run, while nothing else of it holds memory.
  const double loadNs = DependentLoadNanoseconds(kProbeBytes);
  const double touchMs = FirstTouchMillisecondsPerMegabyte(kProbeBytes);
  std::vector<CaseResult> results;
  for (const SizeCase& size : settings.sizes) {
    for (const Shape* shape : settings.shapes) results.push_back(MeasureCase(*shape, size, settings));
  }

  char date[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
  std::printf("# profile_bench, %s, %s\n\n", date, Machine().c_str());
  std::printf("Rounds: %d; loads a round: up to %d, the best counting; lookups a round: %s random existing keys; "
              "engines in fresh processes, taking turns.\n\n",
              settings.rounds, settings.loads, Grouped(settings.lookups).c_str());
  std::printf("Memory, before the run: a load whose address comes from the load before it takes %.0f ns in a "
              "%zu MB block (the least a lookup in an index larger than the caches waits); the first touch of "
              "%zu MB from the allocator takes %.2f ms a MB.\n\n",
              loadNs, kProbeBytes >> 20, kProbeBytes >> 20, touchMs);
  PrintSummary(results, settings);
  std::printf("\n## Figures per shape and size\n\nAn engine marked * does not read the shape as written.\n");
  for (const CaseResult& result : results) PrintEngineTable(result);
  std::printf("\n## Shapes\n\n");
  for (const Shape* shape : settings.shapes) std::printf("- %s: %s\n", shape->name, shape->description);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Main(argc, argv); }
