# Colour bars under Wine: ffmpeg draws them as raw BGR24 frames, zav-host.exe
# records them through Zav.dll and the stand-in runtime; ffprobe must see the
# stream's colour description, the checker every sample equal to the
# runtime's conversion with the matrix the SPS declares, and the colour
# checker the pictures, decoded with that description, close to the source.
# Variables come from the test's command line.
include(${CMAKE_CURRENT_LIST_DIR}/../../e2e/probe_stream.cmake)
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=${D3D_MODE}\nTargetUsage=4\nTargetBitrate=5000\nAsyncDepth=4\n")
foreach(tool ${CHECKER} ${COLOUR_CHECKER})
  if(NOT EXISTS ${tool})
    message(FATAL_ERROR "the native checker ${tool} is missing: build the native tree first")
  endif()
endforeach()

execute_process(
  COMMAND ffmpeg -v error -y -f lavfi -i "${PATTERN}=size=${SIZE}:rate=30" -frames:v ${FRAMES}
          -pix_fmt bgr24 -f rawvideo ${WORKDIR}/bars.bgr
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not draw ${PATTERN}")
endif()
# Wine sees the Linux file system as drive Z:.
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module Z:${MODULE} --settings Z:${WORKDIR}/zav.cfg --raw Z:${WORKDIR}/bars.bgr
          --raw-format bgr24 --src-size ${SIZE} --size ${SIZE} --fps 30 --output Z:${WORKDIR}/out.h264
          --log Z:${WORKDIR}/stamps.txt
  RESULT_VARIABLE host_rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT host_rc EQUAL 0)
  message(FATAL_ERROR "the host failed (${host_rc})")
endif()

zav_expect_probe(${WORKDIR}/out.h264 COUNT frames EXPECT "color_range=tv" "color_space=${COLOUR}"
  "color_transfer=${COLOUR}" "color_primaries=${COLOUR}" "nb_read_frames=${FRAMES}")
execute_process(
  COMMAND ${CHECKER} --file ${WORKDIR}/out.h264 --log ${WORKDIR}/stamps.txt --raw ${WORKDIR}/bars.bgr
          --src-size ${SIZE} --size ${SIZE} --fps 30 --frames ${FRAMES} --gop 30
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the checker rejected ${WORKDIR}/out.h264")
endif()
execute_process(
  COMMAND ${COLOUR_CHECKER} --file ${WORKDIR}/out.h264 --raw ${WORKDIR}/bars.bgr --size ${SIZE} --colour ${COLOUR}
          --min-psnr ${MIN_PSNR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the colours of ${WORKDIR}/out.h264 are not the source's")
endif()
