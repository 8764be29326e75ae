# Windows binaries ship stripped: after every link the debug information
# moves to <file>.debug beside the binary, which keeps a .gnu_debuglink to
# it, so that gdb (and winedbg) still find it there while hosts load a file
# a tenth of the size.
function(profile_handler_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
      $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of ${target} into a file beside it"
    VERBATIM)
endfunction()
