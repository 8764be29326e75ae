# Reads a PE module's export and import lists with objdump -p and fails
# unless it exports exactly GetSupportedObjects, QueryVorlaInterface and
# KillInterface and imports only Windows system DLLs. Writes STAMP when the
# module passes.
#
# Usage: cmake -DOBJDUMP=... -DMODULE=... -DSTAMP=... -P check_windows_module.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable OBJDUMP MODULE STAMP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_windows_module: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
  OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "check_windows_module: ${OBJDUMP} -p ${MODULE} failed: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# Exports: the lines of the name pointer table, "[   0] Name".
set(exports "")
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] +([^ \t]+)")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
endforeach()
list(SORT exports)
set(expected GetSupportedObjects KillInterface QueryVorlaInterface)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "check_windows_module: ${MODULE} exports [${exports}], expected exactly [${expected}]")
endif()

# Imports: "DLL Name: X.dll" lines. Only DLLs that every Windows has.
set(system_dlls advapi32.dll bcrypt.dll crypt32.dll kernel32.dll msvcrt.dll ntdll.dll user32.dll ws2_32.dll)
set(imports "")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: ([^ \t]+)")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports "${dll}")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "check_windows_module: no import list found in ${MODULE}")
endif()
foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "check_windows_module: ${MODULE} imports ${dll}, which is not a Windows system DLL "
                        "(imports: ${imports})")
  endif()
endforeach()

message(STATUS "${MODULE}: exports ${exports}; imports ${imports}")
file(WRITE ${STAMP} "exports: ${exports}\nimports: ${imports}\n")
