# The Debian package: `cpack -G DEB` in a tree configured with the prefix
# /usr (scripts/package.sh) writes profile-handler_<version>_<arch>.deb,
# with stripped binaries and its Depends computed by dpkg-shlibdeps
# (libcrypto, the C and C++ runtimes).
set(PROFILE_HANDLER_PACKAGE_MAINTAINER "profile-handler maintainers <maintainers@profile-handler.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME profile-handler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PROFILE_HANDLER_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sectioned text profiles, plain or enciphered: module, headers and profilectl")
# The extended description, one line of the control file for each item.
set(CPACK_PACKAGE_DESCRIPTION
  "A loadable module that reads, edits and saves sectioned text profiles"
  "([Section] lines, key=value lines), stored plain or enciphered whole."
  "The package holds the module with its key table, the C and C++ headers"
  "for hosts with a pkg-config file and a CMake package, and profilectl,"
  "a command-line host.")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})  # the prefix the .pc file and profilectl were built for
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PROFILE_HANDLER_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
