# Starts that must fail: each of ATTEMPTS recordings ends at StartEncoding
# with E_FAIL and the expected last status. After the first two (which make
# the first-use allocations and let the heap settle) the process gains no
# handles or windows and at most MAX_GROWTH bytes in its heaps, and
# after Uninit it holds no more windows than before Init (a failed start
# keeps what it made until the next start or Uninit).
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=${D3D_MODE}\nAsyncDepth=4\n")
set(ATTEMPTS 5)
set(WARMUP 2)
set(fps_option)
if(FPS)
  set(fps_option --fps ${FPS})
endif()
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module Z:${MODULE} --settings Z:${WORKDIR}/zav.cfg --src-size ${SRC_SIZE} ${fps_option}
          --frames 5 --recordings ${ATTEMPTS} --keep-going --hold-runtimes
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the host succeeded although the start must fail")
endif()
string(REGEX MATCHALL "StartEncoding answered 0x80004005: ${STATUS}\n" failed "${err}")
list(LENGTH failed failures)
if(NOT failures EQUAL ATTEMPTS)
  message(FATAL_ERROR "${failures} of ${ATTEMPTS} starts failed with E_FAIL and ${STATUS}")
endif()
string(REGEX MATCH "after recording ${WARMUP}: private_bytes=[0-9]+ heap_bytes=([0-9]+) ([^\n]*)" found "${out}")
set(first_heap ${CMAKE_MATCH_1})
set(first ${CMAKE_MATCH_2})
string(REGEX MATCH "after recording ${ATTEMPTS}: private_bytes=[0-9]+ heap_bytes=([0-9]+) ([^\n]*)" found "${out}")
set(last_heap ${CMAKE_MATCH_1})
set(last ${CMAKE_MATCH_2})
if(first STREQUAL "" OR NOT first STREQUAL last)
  message(FATAL_ERROR "after failed start ${WARMUP} (${first}) and the last (${last}) the process differs")
endif()
string(REGEX MATCH "before Init: [^\n]* windows=([0-9]+)" found "${out}")
set(windows_before ${CMAKE_MATCH_1})
string(REGEX MATCH "after Uninit: [^\n]* windows=([0-9]+)" found "${out}")
if(NOT CMAKE_MATCH_1 STREQUAL windows_before)
  message(FATAL_ERROR "Uninit left ${CMAKE_MATCH_1} windows, ${windows_before} before Init")
endif()
math(EXPR growth "${last_heap} - ${first_heap}")
if(growth GREATER MAX_GROWTH)
  message(FATAL_ERROR "the heaps grew by ${growth} bytes from failed start ${WARMUP} to ${ATTEMPTS}")
endif()
