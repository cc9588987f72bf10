# zav-host reading a video file: ffmpeg makes a small lossless clip, the
# host encodes it at the file's own size and rate, and ffprobe and ffmpeg's
# PSNR judge the result against the clip.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(clip ${WORKDIR}/clip.mkv)
execute_process(
  COMMAND ffmpeg -v error -y -f lavfi -i testsrc=size=${SIZE}:rate=${FPS} -t ${SECONDS} -c:v ffv1
          -pix_fmt yuv420p ${clip}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not make the clip")
endif()
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=0\nTargetUsage=4\nTargetBitrate=3000\nAsyncDepth=2\n")
execute_process(
  COMMAND ${HOST} --module ${MODULE} --settings ${WORKDIR}/zav.cfg --input ${clip} --format ${FORMAT}
          --output ${WORKDIR}/out.mp4
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zav-host failed (${rc})")
endif()

math(EXPR frames "${FPS} * ${SECONDS}")
string(REPLACE "x" ";" wh "${SIZE}")
list(GET wh 0 w)
list(GET wh 1 h)
execute_process(
  COMMAND ffprobe -v error -select_streams v:0 -count_packets
          -show_entries stream=codec_name,width,height,avg_frame_rate,nb_read_packets -of default=nw=1
          ${WORKDIR}/out.mp4
  OUTPUT_VARIABLE probe RESULT_VARIABLE rc)
foreach(expected "codec_name=h264" "width=${w}" "height=${h}" "avg_frame_rate=${FPS}/1" "nb_read_packets=${frames}")
  string(FIND "${probe}" "${expected}\n" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "ffprobe: expected ${expected}, got:\n${probe}")
  endif()
endforeach()

# Frames paired by number; the file's source went through RGB and back, and
# is taken to the matrix the stream declares (BT.709 from 720 rows).
execute_process(
  COMMAND ffprobe -v error -select_streams v:0 -show_entries stream=color_space -of csv=p=0 ${WORKDIR}/out.mp4
  OUTPUT_VARIABLE matrix OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT matrix MATCHES "^(bt709|smpte170m)$")
  message(FATAL_ERROR "the stream declares no known colour matrix: '${matrix}'")
endif()
execute_process(
  COMMAND ffmpeg -hide_banner -nostats -i ${WORKDIR}/out.mp4 -i ${clip} -lavfi
          "[0:v]settb=AVTB,setpts=N/${FPS}/TB,format=yuv420p[a];[1:v]settb=AVTB,setpts=N/${FPS}/TB,scale=out_color_matrix=${matrix}:out_range=tv,format=yuv420p[b];[a][b]psnr"
          -f null -
  ERROR_VARIABLE log RESULT_VARIABLE rc)
string(REGEX MATCH "PSNR y:([0-9.]+)" found "${log}")
if(NOT rc EQUAL 0 OR NOT found)
  message(FATAL_ERROR "PSNR could not be measured:\n${log}")
endif()
message(STATUS "PSNR y ${CMAKE_MATCH_1} dB")
if(CMAKE_MATCH_1 LESS ${MIN_PSNR})
  message(FATAL_ERROR "PSNR y ${CMAKE_MATCH_1} dB is below ${MIN_PSNR} dB")
endif()
