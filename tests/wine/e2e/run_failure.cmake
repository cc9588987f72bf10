# A start that must fail: the host exits non-zero after StartEncoding
# answered E_FAIL with the expected last status, and after Uninit the
# process holds no more handles or window objects than before Init.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=${D3D_MODE}\nAsyncDepth=4\n")
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module Z:${MODULE} --settings Z:${WORKDIR}/zav.cfg --src-size 64x48 --frames 5
          --output Z:${WORKDIR}/out.h264 --resources
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the host succeeded although the start must fail")
endif()
if(NOT err MATCHES "StartEncoding answered 0x80004005: ${STATUS}\n")
  message(FATAL_ERROR "StartEncoding did not fail with E_FAIL and ${STATUS}")
endif()
string(REGEX MATCH "before Init: private_bytes=[0-9]+ ([^\n]*)" before "${out}")
set(before ${CMAKE_MATCH_1})
string(REGEX MATCH "after Uninit: private_bytes=[0-9]+ ([^\n]*)" after "${out}")
set(after ${CMAKE_MATCH_1})
if(before STREQUAL "" OR NOT before STREQUAL after)
  message(FATAL_ERROR "resources before Init (${before}) and after Uninit (${after}) differ")
endif()
