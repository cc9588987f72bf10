# One end-to-end case: write the settings, run zav-host through the plug-in
# and the stand-in runtime, then check each recording with ffprobe and the
# checker. Variables come from the test's command line.
include(${CMAKE_CURRENT_LIST_DIR}/probe_stream.cmake)
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg
  "[AVC]\nD3DMode=0\nTargetUsage=${TARGET_USAGE}\nTargetBitrate=${BITRATE}\nAsyncDepth=${ASYNC_DEPTH}\n")

# Variables for the host alone (not for the tools that check its output),
# separated by "|".
set(host_env)
if(DEFINED HOST_ENV)
  string(REPLACE "|" ";" host_env "${HOST_ENV}")
  list(PREPEND host_env ${CMAKE_COMMAND} -E env)
endif()
execute_process(
  COMMAND ${host_env} ${HOST} --module ${MODULE} --settings ${WORKDIR}/zav.cfg --src-size ${SRC_SIZE} --size ${DST_SIZE}
          --fps ${FPS} --frames ${FRAMES} --format ${FORMAT} --recordings ${RECORDINGS}
          --output ${WORKDIR}/out.mp4 --log ${WORKDIR}/stamps.txt
  RESULT_VARIABLE rc OUTPUT_VARIABLE host_out ECHO_OUTPUT_VARIABLE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zav-host failed (${rc})")
endif()
# What the host's summary must say, where the runtime adjusts a setting.
if(DEFINED EXPECT_SUMMARY AND NOT host_out MATCHES "${EXPECT_SUMMARY}")
  message(FATAL_ERROR "the summary does not say \"${EXPECT_SUMMARY}\"")
endif()

# The size the stream has, where the runtime adjusts the one asked.
if(NOT DEFINED STREAM_SIZE)
  set(STREAM_SIZE ${DST_SIZE})
endif()
string(REPLACE "x" ";" dst "${STREAM_SIZE}")
list(GET dst 0 dst_w)
list(GET dst 1 dst_h)
# The encoder cuts an odd size to even.
math(EXPR dst_w "${dst_w} / 2 * 2")
math(EXPR dst_h "${dst_h} / 2 * 2")
# At depth 1 the plug-in asks for a stream without B-frames; otherwise it
# leaves the B-frame distance to the encoder, and the stand-in runtime then
# chooses GopRefDist 3 as Intel's runtime does: up to two B-frames between
# references.
if(ASYNC_DEPTH EQUAL 1)
  set(no_b 1)
  set(ref_dist 1)
else()
  set(no_b 0)
  set(ref_dist 3)
endif()
# A runtime other than the stand-in says what it does instead.
if(DEFINED REF_DIST)
  set(ref_dist ${REF_DIST})
endif()
if(NOT DEFINED RUNTIME_HELD)
  set(RUNTIME_HELD 0)
endif()

math(EXPR last "${RECORDINGS} - 1")
foreach(i RANGE ${last})
  zav_recording_suffix(${i} suffix)
  set(mp4 ${WORKDIR}/out${suffix}.mp4)
  zav_expect_probe(${mp4} COUNT packets EXPECT "codec_name=h264" "width=${dst_w}" "height=${dst_h}"
    "avg_frame_rate=${FPS}/1" "nb_read_packets=${FRAMES}")
  # The stream itself, without the container, must declare the real rate.
  execute_process(
    COMMAND ffmpeg -v error -y -i ${mp4} -c copy -bsf:v h264_mp4toannexb -f h264 ${WORKDIR}/raw${suffix}.h264
    RESULT_VARIABLE rc)
  execute_process(
    COMMAND ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of default=nw=1
            ${WORKDIR}/raw${suffix}.h264
    OUTPUT_VARIABLE raw_rate)
  if(NOT rc EQUAL 0 OR NOT raw_rate STREQUAL "r_frame_rate=${FPS}/1\n")
    message(FATAL_ERROR "the stream's own timing is not ${FPS} fps: ${raw_rate}")
  endif()
  execute_process(
    COMMAND ${CHECKER} --file ${mp4} --log ${WORKDIR}/stamps${suffix}.txt --src-size ${SRC_SIZE}
            --size ${STREAM_SIZE} --fps ${FPS} --frames ${FRAMES} --gop ${FPS} --no-b-frames ${no_b}
            --min-psnr ${MIN_PSNR} --ref-dist ${ref_dist} --async-depth ${ASYNC_DEPTH}
            --runtime-held ${RUNTIME_HELD} --late-frames ${LATE_FRAMES}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the checker rejected ${mp4}")
  endif()
endforeach()
