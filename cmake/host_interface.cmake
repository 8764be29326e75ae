# What a host builds against: the C and C++ headers, the system's loader
# library, and the module's path as the variable ProfileHandler_MODULE and
# the target property PROFILE_HANDLER_MODULE. The installed CMake package
# gives the same names (cmake/ProfileHandlerConfig.cmake.in), so a host
# builds the same way against an installation or with this project as a
# subdirectory:
#
#   target_link_libraries(host PRIVATE ProfileHandler::ProfileHandler)
#   target_compile_definitions(host PRIVATE MODULE="${ProfileHandler_MODULE}")
add_library(profile_handler_host_interface INTERFACE)
add_library(ProfileHandler::ProfileHandler ALIAS profile_handler_host_interface)
target_include_directories(profile_handler_host_interface INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
target_link_libraries(profile_handler_host_interface INTERFACE ${CMAKE_DL_LIBS})
add_dependencies(profile_handler_host_interface profile_handler)  # a host's build waits for the module
# Where the build puts the module (a plain path: a generator expression
# would stay unevaluated in a variable or a property read back).
set(ProfileHandler_MODULE ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${PROFILE_HANDLER_MODULE_FILE})
set_target_properties(profile_handler_host_interface PROPERTIES PROFILE_HANDLER_MODULE ${ProfileHandler_MODULE})
if(NOT PROJECT_IS_TOP_LEVEL)
  set(ProfileHandler_MODULE ${ProfileHandler_MODULE} PARENT_SCOPE)
endif()
