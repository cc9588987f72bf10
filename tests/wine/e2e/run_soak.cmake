# The soak of Zav.dll under Wine: RECORDINGS recordings of FRAMES frames in
# one plug-in life in D3D mode 1. Every recording must hand back every frame
# with its key frames. The first recording makes the first-use allocations
# (Direct3D, the runtime, the C library); after it, up to the last:
# - handles, GDI and USER objects and windows do not grow at all;
# - the bytes in use in the process's heaps grow by at most
#   WINE_DEVICE_BYTES a recording, which Wine 8's wined3d keeps of every
#   Direct3D 9 device that was cleared (a plain CreateDeviceEx, ResetEx,
#   Clear, Release loop shows the same), plus HEAP_SLACK;
# - committed private memory grows by at most MAX_GROWTH: the heap keeps a
#   large block of a few MiB cached or not, whichever recording it is.
include(${CMAKE_CURRENT_LIST_DIR}/host_output.cmake)
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=1\nAsyncDepth=4\n")
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module Z:${MODULE} --settings Z:${WORKDIR}/zav.cfg --src-size 320x240
          --fps 30 --frames ${FRAMES} --recordings ${RECORDINGS} --hold-runtimes
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host failed (${rc}):\n${out}${err}")
endif()
math(EXPR keys "(${FRAMES} + 29) / 30")
zav_expect_summaries("${out}" ${RECORDINGS} "frames: +${FRAMES} in, ${FRAMES} out, ${keys} key frames")

set(kinds private heap handles gdi user windows)
function(resources_after n prefix)
  string(REGEX MATCH
    "after recording ${n}: private_bytes=([0-9]+) heap_bytes=([0-9]+) handles=([0-9]+) gdi=([0-9]+) user=([0-9]+) windows=([0-9]+)"
    found "${out}")
  if(NOT found)
    message(FATAL_ERROR "no resource figures after recording ${n}")
  endif()
  set(i 1)
  foreach(kind ${kinds})
    set(${prefix}_${kind} ${CMAKE_MATCH_${i}} PARENT_SCOPE)
    math(EXPR i "${i} + 1")
  endforeach()
endfunction()

math(EXPR middle "${RECORDINGS} / 2")
message(STATUS "after recording | private bytes | heap bytes in use | handles | GDI | USER | windows")
foreach(n 1 ${middle} ${RECORDINGS})
  resources_after(${n} at${n})
  message(STATUS "${n} | ${at${n}_private} | ${at${n}_heap} | ${at${n}_handles} | ${at${n}_gdi} | ${at${n}_user} | ${at${n}_windows}")
endforeach()

foreach(kind handles gdi user windows)
  if(${at${RECORDINGS}_${kind}} GREATER ${at1_${kind}})
    message(FATAL_ERROR "${kind} grew from ${at1_${kind}} to ${at${RECORDINGS}_${kind}} after the first recording")
  endif()
endforeach()
math(EXPR heap_growth "${at${RECORDINGS}_heap} - ${at1_heap}")
math(EXPR heap_bound "(${RECORDINGS} - 1) * ${WINE_DEVICE_BYTES} + ${HEAP_SLACK}")
math(EXPR private_growth "${at${RECORDINGS}_private} - ${at1_private}")
message(STATUS "growth after recording 1: heap ${heap_growth} bytes (bound ${heap_bound}), committed ${private_growth} bytes (bound ${MAX_GROWTH})")
if(heap_growth GREATER heap_bound)
  message(FATAL_ERROR "the heaps grew by ${heap_growth} bytes after the first recording (bound ${heap_bound})")
endif()
if(private_growth GREATER MAX_GROWTH)
  message(FATAL_ERROR "committed memory grew by ${private_growth} bytes after the first recording (bound ${MAX_GROWTH})")
endif()
