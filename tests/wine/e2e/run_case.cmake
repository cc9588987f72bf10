# One end-to-end case under Wine: write the settings, run zav-host.exe through
# Zav.dll and the stand-in runtime, then judge each recording natively with
# ffprobe and the checker. Variables come from the test's command line.
include(${CMAKE_CURRENT_LIST_DIR}/../../e2e/probe_stream.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/host_output.cmake)
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=${D3D_MODE}\nTargetUsage=4\nTargetBitrate=${KBPS}\nAsyncDepth=${ASYNC_DEPTH}\n")
if(NOT EXISTS ${CHECKER})
  message(FATAL_ERROR "the native checker ${CHECKER} is missing: build the native tree first")
endif()

# Wine sees the Linux file system as drive Z:.
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module Z:${MODULE} --settings Z:${WORKDIR}/zav.cfg --src-size ${SRC_SIZE}
          --size ${DST_SIZE} --fps ${FPS} --frames ${FRAMES} --format ${FORMAT} --recordings ${RECORDINGS}
          --output Z:${WORKDIR}/out.h264 --log Z:${WORKDIR}/stamps.txt
  RESULT_VARIABLE host_rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
# Under heavy load Wine now and then kills a process in its own exit. After
# the host's last line the module is unloaded: the checks still run, and the
# case fails with a line that lets the test run have it once more.
set(died_on_exit FALSE)
if(NOT host_rc EQUAL 0)
  if(NOT host_rc MATCHES "^[0-9]+$" AND out MATCHES "\nfinished: +the module unloaded")
    set(died_on_exit TRUE)
  else()
    message(FATAL_ERROR "the host failed (${host_rc})")
  endif()
endif()
math(EXPR keys "(${FRAMES} + ${FPS} - 1) / ${FPS}")
zav_expect_summaries("${out}" ${RECORDINGS} "frames: +${FRAMES} in, ${FRAMES} out, ${keys} key frames")
# The description is text, matched as it stands.
string(REGEX REPLACE "([][()+*.?^$|\\])" "\\\\\\1" description "${DESCRIPTION}")
zav_expect_summaries("${out}" ${RECORDINGS} "encoder: +Intel QuickSync H.264 ${description}")
# A start the runtime adjusted is a success too.
zav_expect_summaries("${out}" ${RECORDINGS} "started: +MFX_ERR_NONE")

string(REPLACE "x" ";" dst "${DST_SIZE}")
list(GET dst 0 dst_w)
list(GET dst 1 dst_h)
# The encoder cuts an odd size to even.
math(EXPR dst_w "${dst_w} / 2 * 2")
math(EXPR dst_h "${dst_h} / 2 * 2")
math(EXPR last "${RECORDINGS} - 1")
foreach(i RANGE ${last})
  zav_recording_suffix(${i} suffix)
  set(stream ${WORKDIR}/out${suffix}.h264)
  zav_expect_probe(${stream} COUNT frames EXPECT "codec_name=h264" "width=${dst_w}" "height=${dst_h}"
    "r_frame_rate=${FPS}/1" "nb_read_frames=${FRAMES}")
  execute_process(
    COMMAND ${CHECKER} --file ${stream} --log ${WORKDIR}/stamps${suffix}.txt --src-size ${SRC_SIZE}
            --size ${DST_SIZE} --fps ${FPS} --frames ${FRAMES} --gop ${FPS}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the checker rejected ${stream}")
  endif()
  file(SIZE ${stream} bytes)
  message(STATUS "recording ${i}: ${bytes} bytes")
endforeach()
if(died_on_exit)
  message(FATAL_ERROR "EVERY CHECK PASSED, the host then died in its own exit (${host_rc})")
endif()
