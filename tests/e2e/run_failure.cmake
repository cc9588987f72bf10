# zav-host against a start that must fail: it must exit non-zero and name
# the plug-in's last status.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=${D3D_MODE}\nAsyncDepth=4\n")
execute_process(
  COMMAND ${HOST} --module ${MODULE} --settings ${WORKDIR}/zav.cfg --src-size 64x64 --frames 5
          --output ${WORKDIR}/out.mp4
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "zav-host succeeded although the start must fail:\n${out}")
endif()
string(FIND "${err}" "${STATUS}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "zav-host did not name ${STATUS}:\n${err}")
endif()
message(STATUS "${err}")
