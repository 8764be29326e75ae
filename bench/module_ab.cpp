// module_ab: two or more builds of the module in one process, their
// lookups taking turns over the same generated profile, so that the
// machine's swings fall on every build alike. On a virtual machine whose
// memory latency moves by half within minutes, this is how a change to
// the lookup path is measured; separate runs of the benchmark cannot show
// a difference of a tenth.
//
// Each build is loaded with dlmopen into a namespace of its own (builds of
// one source share their symbol names), and reached through
// QueryVorlaInterface as a host reaches it. Every round each build, in
// turning order, loads the text (OpenMemory, the first three rounds), then
// looks up the same random sample of existing keys, the same keys with
// '~' appended, which no section holds, and the same keys in their
// sections' names with '~' appended, which no header has; each build's
// best round counts.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/profile_shapes.h"
#include "profile_handler.h"

namespace {

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Usage() {
  std::fprintf(stderr,
               "usage: module_ab SHAPE MEGABYTES ROUNDS MODULE.so MODULE.so...\n"
               "  e.g. module_ab settings 15 8 before/profile_handler.so after/profile_handler.so\n"
               "  shapes: ");
  for (const bench::Shape& shape : bench::Shapes()) std::fprintf(stderr, "%s ", shape.name);
  std::fprintf(stderr, "\n  a round: 1,000,000 lookups each of existing keys, missing keys and missing sections\n");
  return 2;
}

struct Build {
  const char* path;
  ProfileHandler* handler;
  double load = 1e9;  // best seconds
  double hit = 1e9;   // best ns per lookup
  double miss = 1e9;
  double missingSection = 1e9;
};

// Names as section NUL key NUL, in lookup order.
double LookupNs(ProfileHandler* handler, const std::string& names, int count) {
  char value[4096];
  const char* at = names.data();
  const double start = Seconds();
  for (int i = 0; i < count; ++i) {
    const char* section = at;
    at += std::strlen(at) + 1;
    const char* key = at;
    at += std::strlen(at) + 1;
    handler->vtable->GetString(handler, section, key, value, sizeof value);
  }
  return (Seconds() - start) * 1e9 / count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return Usage();
  const bench::Shape* shape = bench::FindShape(argv[1]);
  const double megabytes = std::atof(argv[2]);
  const int rounds = std::atoi(argv[3]);
  if (shape == nullptr || megabytes <= 0 || rounds <= 0) return Usage();
  const std::string text = bench::Generate(*shape, static_cast<std::size_t>(megabytes * 1e6)).text;

  std::vector<Build> builds;
  for (int a = 4; a < argc; ++a) {
    void* module = dlmopen(LM_ID_NEWLM, argv[a], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      std::fprintf(stderr, "module_ab: %s\n", dlerror());
      return 1;
    }
    const auto query = reinterpret_cast<QueryVorlaInterfaceFn>(dlsym(module, "QueryVorlaInterface"));
    ProfileHandler* handler = nullptr;
    if (query == nullptr || !query(ObjectTypeProfile, &handler) || handler == nullptr ||
        handler->vtable->OpenMemory(handler, text.data(), static_cast<std::uint32_t>(text.size()), nullptr) < 0) {
      std::fprintf(stderr, "module_ab: %s does not load the profile\n", argv[a]);
      return 1;
    }
    builds.push_back(Build{argv[a], handler});
  }

  // The keys as the first build enumerates them, so that every name is
  // one the module indexes.
  ProfileHandler* first = builds[0].handler;
  std::vector<std::pair<std::string, std::string>> keys;
  char section[300], key[300], value[4096];
  for (int s = 0; first->vtable->GetSectionName(first, s, section, sizeof section); ++s) {
    for (int k = 0; first->vtable->GetKeyAt(first, section, k, key, sizeof key, value, sizeof value); ++k) {
      keys.emplace_back(section, key);
    }
  }
  if (keys.empty()) return Usage();
  constexpr int kLookups = 1000000;
  std::mt19937_64 random(7);
  std::string hits;
  std::string misses;
  std::string missingSections;
  for (int i = 0; i < kLookups; ++i) {
    const auto& [name, keyName] = keys[random() % keys.size()];
    hits.append(name).push_back('\0');
    hits.append(keyName).push_back('\0');
    misses.append(name).push_back('\0');
    misses.append(keyName).append("~").push_back('\0');
    missingSections.append(name).append("~").push_back('\0');
    missingSections.append(keyName).push_back('\0');
  }

  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < builds.size(); ++i) {
      Build& build = builds[(i + static_cast<std::size_t>(round)) % builds.size()];
      if (round < 3) {
        const double start = Seconds();
        build.handler->vtable->OpenMemory(build.handler, text.data(), static_cast<std::uint32_t>(text.size()), nullptr);
        build.load = std::min(build.load, Seconds() - start);
      }
      build.hit = std::min(build.hit, LookupNs(build.handler, hits, kLookups));
      build.miss = std::min(build.miss, LookupNs(build.handler, misses, kLookups));
      build.missingSection = std::min(build.missingSection, LookupNs(build.handler, missingSections, kLookups));
    }
  }
  std::printf("%s, %.1f MB, %zu keys; best of %d rounds\n", shape->name, text.size() / 1e6, keys.size(), rounds);
  std::printf(
      "| build | load MB/s | GetString ns: existing keys | missing keys | missing sections |\n"
      "|---|---:|---:|---:|---:|\n");
  for (const Build& build : builds) {
    std::printf("| %s | %.1f | %.0f | %.0f | %.0f |\n", build.path, text.size() / 1e6 / build.load, build.hit,
                build.miss, build.missingSection);
  }
  return 0;
}
