# Colour bars through the plug-in: ffmpeg draws them as raw BGR24 frames,
# zav-host records them, ffprobe must see the stream's colour description
# and the checker the colours come back. Variables come from the command line.
include(${CMAKE_CURRENT_LIST_DIR}/probe_stream.cmake)
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=0\nTargetUsage=4\nTargetBitrate=8000\nAsyncDepth=4\n")

execute_process(
  COMMAND ffmpeg -v error -y -f lavfi -i "${PATTERN}=size=${SIZE}:rate=30" -frames:v ${FRAMES}
          -pix_fmt bgr24 -f rawvideo ${WORKDIR}/bars.bgr
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not draw ${PATTERN}")
endif()
execute_process(
  COMMAND ${HOST} --module ${MODULE} --settings ${WORKDIR}/zav.cfg --raw ${WORKDIR}/bars.bgr --raw-format bgr24
          --src-size ${SIZE} --size ${SIZE} --fps 30 --output ${WORKDIR}/out.mp4
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zav-host failed (${rc})")
endif()

zav_expect_probe(${WORKDIR}/out.mp4 COUNT frames EXPECT "color_range=tv" "color_space=${COLOUR}"
  "color_transfer=${COLOUR}" "color_primaries=${COLOUR}" "nb_read_frames=${FRAMES}")
execute_process(
  COMMAND ${CHECKER} --file ${WORKDIR}/out.mp4 --raw ${WORKDIR}/bars.bgr --size ${SIZE} --colour ${COLOUR}
          --min-psnr ${MIN_PSNR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the colours of ${WORKDIR}/out.mp4 are not the source's")
endif()
