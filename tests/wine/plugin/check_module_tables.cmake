cmake_minimum_required(VERSION 3.25)
# cmake -DOBJDUMP=... -DMODULE=Zav.dll -P check_module_tables.cmake
# The module exports exactly the thirteen undecorated names, and imports
# only Windows system DLLs: nothing of Direct3D (bound on first use), no
# runtime DLL of the toolchain.
set(expected_exports Configure Encode GetEncoderCaps GetEncoderStat GetEncodersNum GetFrame
  GetHeader GetHeaderSize Init ReleaseFrame StartEncoding StopEncoding Uninit)
set(system_dlls kernel32.dll user32.dll gdi32.dll advapi32.dll shlwapi.dll comctl32.dll
  msvcrt.dll ole32.dll oleaut32.dll shell32.dll version.dll)
set(forbidden_dlls d3d9.dll dxva2.dll d3d11.dll dxgi.dll)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

# Exports: the lines after "[Ordinal/Name Pointer] Table" look like "\t[   0] Configure".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no export name table in ${MODULE}")
endif()
string(SUBSTRING "${dump}" ${at} -1 export_part)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" export_lines "${export_part}")
set(exports "")
foreach(line ${export_lines})
  string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR "exports are\n  ${exports}\nexpected\n  ${expected_exports}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
if(NOT import_lines)
  message(FATAL_ERROR "no import table found in ${MODULE}")
endif()
foreach(line ${import_lines})
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(dll IN_LIST forbidden_dlls)
    message(FATAL_ERROR "${MODULE} imports ${dll}: Direct3D must be bound on first use")
  endif()
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${MODULE} imports ${dll}, which is not a Windows system DLL")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
message(STATUS "exports: ${exports}")
