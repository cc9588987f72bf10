# zav-host reading a video file: ffmpeg makes a small lossless clip, the
# host encodes it, and ffprobe and ffmpeg's PSNR judge the result against
# the clip: its size, every frame's time, the whole picture and its
# right-most 16 columns, compared in RGB so that the check holds whichever
# colour matrix each stream names.
# -DSIZE=WxH -DPIX_FMT=yuv420p -DRATE=25|30000/1001 -DFRAMES=n -DCONTAINER=mkv|nut
# -DFORMAT=rgb24|rgb32 -DEXPECT_SIZE=WxH (default SIZE) -DHOST_ARGS=a@b
# -DAUDIO=ON (a sound track beside) -DSOURCE_COLOURS=bt709|full -DSTDOUT=text@text -DMIN_PSNR=dB -DMIN_EDGE_PSNR=dB -DVALGRIND=path
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
if(NOT CONTAINER)
  set(CONTAINER mkv)
endif()
if(NOT EXPECT_SIZE)
  set(EXPECT_SIZE ${SIZE})
endif()
string(REPLACE "@" ";" HOST_ARGS "${HOST_ARGS}")
string(REPLACE "@" ";" STDOUT "${STDOUT}")
set(clip ${WORKDIR}/clip.${CONTAINER})
set(audio "")
if(AUDIO)
  set(audio -f lavfi -i sine=frequency=440:sample_rate=48000 -map 0:v -map 1:a -c:a pcm_s16le -shortest)
endif()
# Lossless FFV1; in MP4, lossless H.264 on a microsecond clock, finer than
# what survives the plug-in's 90 kHz round trip.
# SOURCE_COLOURS=bt709 or full: a source converted with that matrix or range
# and tagged with it, as cameras and screen recorders write them.
set(colours -vf format=${PIX_FMT})
if(SOURCE_COLOURS STREQUAL "bt709")
  set(colours -vf scale=out_color_matrix=bt709:out_range=tv,format=${PIX_FMT}
      -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)
elseif(SOURCE_COLOURS STREQUAL "full")
  set(colours -vf scale=out_range=pc,format=${PIX_FMT} -color_range pc)
endif()
set(codec -c:v ffv1)
if(CONTAINER STREQUAL "mp4")
  set(codec -c:v libx264 -qp 0 -bf 0 -video_track_timescale 1000000)
endif()
execute_process(
  COMMAND ffmpeg -v error -y -f lavfi -i testsrc=size=${SIZE}:rate=${RATE} ${audio} -frames:v ${FRAMES} ${colours} ${codec}
          -pix_fmt ${PIX_FMT} ${clip}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not make the clip")
endif()
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=0\nTargetUsage=4\nTargetBitrate=3000\nAsyncDepth=2\n")
set(runner "")
if(VALGRIND)
  # A write past a buffer inside an uninstrumented library shows here, where
  # a sanitizer build sees nothing.
  set(runner ${VALGRIND} --error-exitcode=99 --leak-check=no -q)
endif()
execute_process(
  COMMAND ${runner} ${HOST} --module ${MODULE} --settings ${WORKDIR}/zav.cfg --input ${clip} --format ${FORMAT}
          --output ${WORKDIR}/out.mp4 ${HOST_ARGS}
  OUTPUT_VARIABLE summary ERROR_VARIABLE errors RESULT_VARIABLE rc)
message(STATUS "${summary}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zav-host failed (${rc}):\n${errors}")
endif()
foreach(text IN LISTS STDOUT)
  string(FIND "${summary}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the summary does not say \"${text}\"")
  endif()
endforeach()

string(REPLACE "x" ";" wh "${EXPECT_SIZE}")
list(GET wh 0 w)
list(GET wh 1 h)
execute_process(
  COMMAND ffprobe -v error -select_streams v:0 -count_packets
          -show_entries stream=codec_name,width,height,nb_read_packets -of default=nw=1 ${WORKDIR}/out.mp4
  OUTPUT_VARIABLE probe RESULT_VARIABLE rc)
foreach(expected "codec_name=h264" "width=${w}" "height=${h}" "nb_read_packets=${FRAMES}")
  string(FIND "${probe}" "${expected}\n" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "ffprobe: expected ${expected}, got:\n${probe}")
  endif()
endforeach()

# Every frame at its source's time, to the microsecond.
function(frame_times file out)
  execute_process(COMMAND ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 ${file}
    OUTPUT_VARIABLE times RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffprobe could not read the frames of ${file}")
  endif()
  # One time a line; side data adds empty fields and lines.
  string(REGEX REPLACE "[,\r]" "" times "${times}")
  string(REGEX REPLACE "\n+" "\n" times "${times}")
  string(STRIP "${times}" times)
  set(${out} "${times}" PARENT_SCOPE)
endfunction()
frame_times(${clip} source_times)
frame_times(${WORKDIR}/out.mp4 output_times)
if(NOT source_times STREQUAL output_times)
  message(FATAL_ERROR "the frames' times differ from the source's:\nsource:\n${source_times}\noutput:\n${output_times}")
endif()

# Frames paired by number; a source cut to even is compared where it was kept.
# Cut in RGB: a crop of an odd 4:2:0 picture moves its chroma.
set(keep ",crop=${w}:${h}:0:0")
function(psnr label crop minimum)
  execute_process(
    COMMAND ffmpeg -hide_banner -nostats -i ${WORKDIR}/out.mp4 -i ${clip} -lavfi
            "[0:v]settb=1,setpts=N,format=gbrp${crop}[a];[1:v]settb=1,setpts=N,format=gbrp${keep}${crop}[b];[a][b]psnr"
            -f null -
    ERROR_VARIABLE log RESULT_VARIABLE rc)
  string(REGEX MATCH "PSNR r:[0-9.inf]+ g:[0-9.inf]+ b:[0-9.inf]+ average:([0-9.inf]+)" found "${log}")
  if(NOT rc EQUAL 0 OR NOT found)
    message(FATAL_ERROR "PSNR of ${label} could not be measured:\n${log}")
  endif()
  message(STATUS "PSNR of ${label}: ${CMAKE_MATCH_1} dB (at least ${minimum})")
  if(NOT CMAKE_MATCH_1 STREQUAL "inf" AND CMAKE_MATCH_1 LESS ${minimum})
    message(FATAL_ERROR "PSNR of ${label} ${CMAKE_MATCH_1} dB is below ${minimum} dB")
  endif()
endfunction()
psnr("the picture" "" ${MIN_PSNR})
math(EXPR edge "${w} - 16")
psnr("the right-most 16 columns" ",crop=16:${h}:${edge}:0" ${MIN_EDGE_PSNR})
