# The native module shows the host the thirteen plug-in functions and
# nothing else: no runtime, SDK or C++ symbol of its own leaks out.
execute_process(COMMAND nm -D --defined-only ${MODULE} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${symbols}")
set(found "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected Configure Encode GetEncoderCaps GetEncoderStat GetEncodersNum GetFrame GetHeader
  GetHeaderSize Init ReleaseFrame StartEncoding StopEncoding Uninit)
if(NOT found STREQUAL expected)
  string(REPLACE ";" " " shown "${found}")
  message(FATAL_ERROR "exports differ: ${shown}")
endif()
