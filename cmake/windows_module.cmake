# Windows build of the module: strips the DLL after every link, keeping
# its debug information beside it, then checks that it exports exactly the
# three functions under undecorated names and imports nothing but Windows
# system DLLs. A failed check fails the build.
include(${PROJECT_SOURCE_DIR}/cmake/windows_debug_info.cmake)
profile_handler_split_debug_info(profile_handler)
set(PROFILE_HANDLER_MODULE_CHECK_STAMP ${PROJECT_BINARY_DIR}/profile_handler.dll.checked)
add_custom_command(
  OUTPUT ${PROFILE_HANDLER_MODULE_CHECK_STAMP}
  COMMAND ${CMAKE_COMMAND}
    -DOBJDUMP=${CMAKE_OBJDUMP}
    -DMODULE=$<TARGET_FILE:profile_handler>
    -DSTAMP=${PROFILE_HANDLER_MODULE_CHECK_STAMP}
    -P ${PROJECT_SOURCE_DIR}/cmake/check_windows_module.cmake
  DEPENDS profile_handler ${PROJECT_SOURCE_DIR}/cmake/check_windows_module.cmake
  COMMENT "Checking the export and import lists of the DLL"
  VERBATIM)
add_custom_target(check_module_lists ALL DEPENDS ${PROFILE_HANDLER_MODULE_CHECK_STAMP})
