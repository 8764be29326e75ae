// A C++ host built against an installation through find_package: prints
// every section of a profile with its keys and cleaned values, as
// "[Section]" and "key=value" lines.
//
// Usage: cpp_consumer FILE. Exits 0 when the file loaded, 2 otherwise.
#include <cstdio>
#include <optional>
#include <string>

#include <profile_handler.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: cpp_consumer FILE\n", stderr);
    return 2;
  }
  std::string reason;
  const std::optional<profile_handler::Module> module = profile_handler::Module::Load(PROFILE_HANDLER_MODULE, &reason);
  if (!module) {
    std::fprintf(stderr, "cpp_consumer: %s\n", reason.c_str());
    return 2;
  }
  std::optional<profile_handler::Handler> profile = module->NewHandler();
  if (!profile || !profile->Open(argv[1])) {
    std::fprintf(stderr, "cpp_consumer: %s: cannot be opened\n", argv[1]);
    return 2;
  }
  for (const std::string& section : profile->Sections()) {
    std::printf("[%s]\n", section.c_str());
    for (const profile_handler::KeyLine& line : profile->Keys(section)) {
      const std::optional<std::string> value = profile->GetString(section, line.key);
      std::printf("%s=%s\n", line.key.c_str(), value ? value->c_str() : "");
    }
  }
  return 0;
}
