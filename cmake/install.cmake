# Install rules (the folders come from cmake/install_layout.cmake):
#
#   <libdir>/profile-handler/    the module and its key table, side by side
#   <includedir>/                profile_handler.h, profile_handler.hpp
#   <bindir>/profilectl          finds the module relative to itself
#   <mandir>/man1/profilectl.1.gz, <datadir>/bash-completion/completions/profilectl
#   <libdir>/pkgconfig/profile-handler.pc
#   <libdir>/cmake/ProfileHandler/   the CMake package
#
# `cmake --install <dir> --strip` installs stripped binaries; the package
# (cmake/packaging.cmake) strips them always.
include(CMakePackageConfigHelpers)

set(PROFILE_HANDLER_INSTALL_MODULE ${PROFILE_HANDLER_INSTALL_MODULEDIR}/${PROFILE_HANDLER_MODULE_FILE})
set(PROFILE_HANDLER_INSTALL_KEYTABLE ${PROFILE_HANDLER_INSTALL_MODULEDIR}/profile_handler.keys)

install(TARGETS profile_handler LIBRARY DESTINATION ${PROFILE_HANDLER_INSTALL_MODULEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/crypto/default.keys
  DESTINATION ${PROFILE_HANDLER_INSTALL_MODULEDIR} RENAME profile_handler.keys)
install(FILES ${PROJECT_SOURCE_DIR}/include/profile_handler.h ${PROJECT_SOURCE_DIR}/include/profile_handler.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET profilectl)
  install(TARGETS profilectl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Man pages are installed compressed, as Debian's policy asks.
  find_program(PROFILE_HANDLER_GZIP gzip REQUIRED)
  set(man_page ${PROJECT_BINARY_DIR}/man/profilectl.1)
  add_custom_command(
    OUTPUT ${man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/profilectl.1 ${man_page}
    COMMAND ${PROFILE_HANDLER_GZIP} -9nf ${man_page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/profilectl.1
    COMMENT "Compressing the profilectl man page"
    VERBATIM)
  add_custom_target(profilectl_man_page ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/bash-completion/profilectl
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

# pkg-config: the header's flags, the loader's library (a C host calls
# dlopen), and the installed module and key table as variables.
set(PROFILE_HANDLER_PC_LIBS "")
foreach(library IN LISTS CMAKE_DL_LIBS)
  string(APPEND PROFILE_HANDLER_PC_LIBS " -l${library}")
endforeach()
string(STRIP "${PROFILE_HANDLER_PC_LIBS}" PROFILE_HANDLER_PC_LIBS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/profile-handler.pc.in ${PROJECT_BINARY_DIR}/profile-handler.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/profile-handler.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The CMake package, relocatable: its paths are computed from where the
# config file lies.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ProfileHandler)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ProfileHandlerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ProfileHandlerConfig.cmake
  INSTALL_DESTINATION ${package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR PROFILE_HANDLER_INSTALL_MODULE PROFILE_HANDLER_INSTALL_KEYTABLE)
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ProfileHandlerConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ProfileHandlerConfig.cmake ${PROJECT_BINARY_DIR}/ProfileHandlerConfigVersion.cmake
  DESTINATION ${package_dir})
