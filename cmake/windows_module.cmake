# Windows build of the module: strips the DLL after every link, keeping
# its debug information beside it, then checks that it exports exactly the
# three functions under undecorated names and imports nothing but Windows
# system DLLs. A failed check fails the build.
#
# The module's calls of memchr, strnlen, memcpy, memmove, malloc, calloc,
# realloc and free, and those of the static libraries linked into it, go to
# the DLL's own versions (platform/c_runtime_wraps_windows.cpp): an SSE2
# memchr and strnlen, short copies without the C runtime's dispatch, and
# large blocks kept for reuse between loads. Only the DLL (and
# c_runtime_wraps_test) is so linked; the test programs that link the
# module's internals keep the C runtime's.
# The versions themselves are internals, which the tests reach too.
target_sources(profile_objects PRIVATE ${PROJECT_SOURCE_DIR}/platform/copy_bytes_windows.cpp
                                       ${PROJECT_SOURCE_DIR}/platform/find_byte_windows.cpp
                                       ${PROJECT_SOURCE_DIR}/platform/large_blocks_windows.cpp)
target_sources(profile_handler PRIVATE ${PROJECT_SOURCE_DIR}/platform/c_runtime_wraps_windows.cpp)
target_include_directories(profile_handler PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(profile_handler PRIVATE profile_handler_warnings)
set(PROFILE_HANDLER_RUNTIME_WRAPS
  -Wl,--wrap=memchr,--wrap=strnlen,--wrap=memcpy,--wrap=memmove,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free)
target_link_options(profile_handler PRIVATE ${PROFILE_HANDLER_RUNTIME_WRAPS})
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
