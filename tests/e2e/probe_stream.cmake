# Helpers of the end-to-end scripts, native and under Wine.

# The file-name suffix of recording `index` (0-based): "" for the first,
# ".N" for the N-th after it, as the hosts name them.
function(zav_recording_suffix index out)
  if(index EQUAL 0)
    set(${out} "" PARENT_SCOPE)
  else()
    math(EXPR n "${index} + 1")
    set(${out} ".${n}" PARENT_SCOPE)
  endif()
endfunction()

# Runs ffprobe on the first video stream of `file` with COUNT (frames or
# packets) counted, and fails unless every "key=value" of EXPECT is among
# its entries.
function(zav_expect_probe file)
  cmake_parse_arguments(ARG "" "COUNT" "EXPECT" ${ARGN})
  set(keys "")
  foreach(pair ${ARG_EXPECT})
    string(REGEX REPLACE "=.*" "" key "${pair}")
    list(APPEND keys ${key})
  endforeach()
  list(JOIN keys "," entries)
  execute_process(
    COMMAND ffprobe -v error -select_streams v:0 -count_${ARG_COUNT} -show_entries stream=${entries}
            -of default=nw=1 ${file}
    OUTPUT_VARIABLE probe RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffprobe cannot read ${file}")
  endif()
  foreach(expected ${ARG_EXPECT})
    string(FIND "${probe}" "${expected}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "ffprobe: expected ${expected} in ${file}, got:\n${probe}")
    endif()
  endforeach()
endfunction()
