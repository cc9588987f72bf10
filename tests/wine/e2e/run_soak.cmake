# The soak of Zav.dll under Wine: RECORDINGS recordings of FRAMES frames in
# one plug-in life in D3D mode 1. Every recording must hand back every frame
# with its key frames. The first recording makes the first-use allocations
# (Direct3D, the runtime, the C library) and the heap settles over the first
# half; from then to the end committed private memory may grow by at most
# MAX_GROWTH bytes, and handles, GDI and USER objects and windows may not
# grow at all after the first recording.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=1\nAsyncDepth=4\n")
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module Z:${MODULE} --settings Z:${WORKDIR}/zav.cfg --src-size 320x240
          --fps 30 --frames ${FRAMES} --recordings ${RECORDINGS} --resources --hold-runtimes
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host failed (${rc}):\n${out}${err}")
endif()
math(EXPR keys "(${FRAMES} + 29) / 30")
string(REGEX MATCHALL "frames: +[^\n]*" counted "${out}")
list(LENGTH counted done)
if(NOT done EQUAL RECORDINGS)
  message(FATAL_ERROR "${done} of ${RECORDINGS} recordings reported:\n${out}${err}")
endif()
foreach(line ${counted})
  if(NOT line MATCHES "^frames: +${FRAMES} in, ${FRAMES} out, ${keys} key frames$")
    message(FATAL_ERROR "a recording lost frames or key frames: ${line}")
  endif()
endforeach()

function(resources_after n prefix)
  string(REGEX MATCH "after recording ${n}: private_bytes=([0-9]+) handles=([0-9]+) gdi=([0-9]+) user=([0-9]+) windows=([0-9]+)"
    found "${out}")
  if(NOT found)
    message(FATAL_ERROR "no resource figures after recording ${n}")
  endif()
  set(${prefix}_private ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${prefix}_handles ${CMAKE_MATCH_2} PARENT_SCOPE)
  set(${prefix}_gdi ${CMAKE_MATCH_3} PARENT_SCOPE)
  set(${prefix}_user ${CMAKE_MATCH_4} PARENT_SCOPE)
  set(${prefix}_windows ${CMAKE_MATCH_5} PARENT_SCOPE)
endfunction()

math(EXPR middle "${RECORDINGS} / 2")
resources_after(1 first)
resources_after(${middle} mid)
resources_after(${RECORDINGS} last)
message(STATUS "after recording | private bytes | handles | GDI | USER | windows")
foreach(row first mid last)
  if(row STREQUAL first)
    set(n 1)
  elseif(row STREQUAL mid)
    set(n ${middle})
  else()
    set(n ${RECORDINGS})
  endif()
  message(STATUS "${n} | ${${row}_private} | ${${row}_handles} | ${${row}_gdi} | ${${row}_user} | ${${row}_windows}")
endforeach()
math(EXPR settling "${mid_private} - ${first_private}")
math(EXPR growth "${last_private} - ${mid_private}")
message(STATUS "private bytes: ${settling} from recording 1 to ${middle}, ${growth} from ${middle} to ${RECORDINGS}")
if(growth GREATER MAX_GROWTH)
  message(FATAL_ERROR "private memory grew by ${growth} bytes in the second half (bound ${MAX_GROWTH})")
endif()
foreach(kind handles gdi user windows)
  if(${last_${kind}} GREATER ${first_${kind}})
    message(FATAL_ERROR "${kind} grew from ${first_${kind}} to ${last_${kind}} after the warm-up")
  endif()
endforeach()
