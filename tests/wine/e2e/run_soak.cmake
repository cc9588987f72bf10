# The soak of Zav.dll under Wine: RECORDINGS recordings of FRAMES frames in
# one plug-in life in D3D mode D3D_MODE (1 or 2). Every recording must hand
# back every frame with its key frames. The first WARM_UP recordings (1
# unless given) make the first-use allocations (Direct3D, the runtime, the C
# library; DXVK fills its caches over several); after them, up to the last:
# - handles grow by at most HANDLE_SLACK (0 unless given), GDI and USER
#   objects and windows not at all;
# - the bytes in use in the process's heaps grow by at most
#   WINE_DEVICE_BYTES a recording, which Wine 8's wined3d keeps of every
#   Direct3D 9 device that was cleared (a plain CreateDeviceEx, ResetEx,
#   Clear, Release loop shows the same), or that DXVK's caches take in
#   steps, plus HEAP_SLACK;
# - committed private memory grows by at most MAX_GROWTH: the heap keeps a
#   large block of a few MiB cached or not, whichever recording it is.
include(${CMAKE_CURRENT_LIST_DIR}/host_output.cmake)
if(NOT DEFINED WARM_UP)
  set(WARM_UP 1)
endif()
if(NOT DEFINED HANDLE_SLACK)
  set(HANDLE_SLACK 0)
endif()
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=${D3D_MODE}\nAsyncDepth=4\n")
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
foreach(n 1 ${WARM_UP} ${middle} ${RECORDINGS})
  resources_after(${n} at${n})
  message(STATUS "${n} | ${at${n}_private} | ${at${n}_heap} | ${at${n}_handles} | ${at${n}_gdi} | ${at${n}_user} | ${at${n}_windows}")
endforeach()

foreach(kind handles gdi user windows)
  set(limit ${at${WARM_UP}_${kind}})
  if(kind STREQUAL handles)
    math(EXPR limit "${limit} + ${HANDLE_SLACK}")
  endif()
  if(${at${RECORDINGS}_${kind}} GREATER limit)
    message(FATAL_ERROR "${kind} grew from ${at${WARM_UP}_${kind}} to ${at${RECORDINGS}_${kind}} after recording ${WARM_UP}")
  endif()
endforeach()
math(EXPR heap_growth "${at${RECORDINGS}_heap} - ${at${WARM_UP}_heap}")
math(EXPR heap_bound "(${RECORDINGS} - ${WARM_UP}) * ${WINE_DEVICE_BYTES} + ${HEAP_SLACK}")
math(EXPR private_growth "${at${RECORDINGS}_private} - ${at${WARM_UP}_private}")
message(STATUS "growth after recording ${WARM_UP}: heap ${heap_growth} bytes (bound ${heap_bound}), committed ${private_growth} bytes (bound ${MAX_GROWTH})")
if(heap_growth GREATER heap_bound)
  message(FATAL_ERROR "the heaps grew by ${heap_growth} bytes after recording ${WARM_UP} (bound ${heap_bound})")
endif()
if(private_growth GREATER MAX_GROWTH)
  message(FATAL_ERROR "committed memory grew by ${private_growth} bytes after recording ${WARM_UP} (bound ${MAX_GROWTH})")
endif()
