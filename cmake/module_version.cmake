# The project version inside the module: the Windows DLL's version
# resource, or a string in a section of the ELF module's own. Neither adds
# an export.
if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/profile_handler.rc.in ${PROJECT_BINARY_DIR}/profile_handler.rc @ONLY)
  target_sources(profile_handler PRIVATE ${PROJECT_BINARY_DIR}/profile_handler.rc)
else()
  target_sources(profile_handler PRIVATE ${PROJECT_SOURCE_DIR}/plugin/module_version.cpp)
  target_link_libraries(profile_handler PRIVATE profile_handler_warnings)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/plugin/module_version.cpp PROPERTIES
    COMPILE_DEFINITIONS PROFILE_HANDLER_VERSION="${PROJECT_VERSION}")
endif()
