// The project version inside the module's file, without adding a symbol:
// a string in a section of its own, which `readelf -p .profile_handler_version`
// prints and stripping keeps. The Windows DLL carries the version in its
// version resource instead (cmake/profile_handler.rc.in).
namespace {

[[gnu::used, gnu::section(".profile_handler_version")]] const char kModuleVersion[] =
    "profile-handler " PROFILE_HANDLER_VERSION;

}  // namespace
