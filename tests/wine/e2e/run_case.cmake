# One end-to-end case under Wine: write the settings, run the host through
# Zav.dll and the stand-in runtime, then judge each recording natively with
# ffprobe and the checker. Variables come from the test's command line.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
file(WRITE ${WORKDIR}/zav.cfg "[AVC]\nD3DMode=${D3D_MODE}\nTargetUsage=4\nTargetBitrate=5000\nAsyncDepth=${ASYNC_DEPTH}\n")
if(NOT EXISTS ${CHECKER})
  message(FATAL_ERROR "the native checker ${CHECKER} is missing: build the native tree first")
endif()

# Wine sees the Linux file system as drive Z:.
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module Z:${MODULE} --settings Z:${WORKDIR}/zav.cfg --src-size ${SRC_SIZE}
          --size ${DST_SIZE} --fps ${FPS} --frames ${FRAMES} --format ${FORMAT} --recordings ${RECORDINGS}
          --output Z:${WORKDIR}/out.h264 --log Z:${WORKDIR}/stamps.txt
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the host failed (${rc})")
endif()
string(REGEX MATCHALL "encoder: +[^\n]*" described "${out}")
string(REGEX MATCHALL "frames: +[^\n]*" counted "${out}")
list(LENGTH counted recordings_done)
if(NOT recordings_done EQUAL RECORDINGS)
  message(FATAL_ERROR "${recordings_done} recordings reported, ${RECORDINGS} expected")
endif()
foreach(line ${described})
  if(NOT line MATCHES "Intel QuickSync H.264 ${DESCRIPTION}$")
    message(FATAL_ERROR "the session is described as '${line}', not '${DESCRIPTION}'")
  endif()
endforeach()
foreach(line ${counted})
  if(NOT line MATCHES "^frames: +${FRAMES} in, ${FRAMES} out, ")
    message(FATAL_ERROR "not every frame came out: ${line}")
  endif()
endforeach()

string(REPLACE "x" ";" dst "${DST_SIZE}")
list(GET dst 0 dst_w)
list(GET dst 1 dst_h)
math(EXPR last "${RECORDINGS} - 1")
foreach(i RANGE ${last})
  if(i EQUAL 0)
    set(suffix "")
  else()
    math(EXPR n "${i} + 1")
    set(suffix ".${n}")
  endif()
  set(stream ${WORKDIR}/out${suffix}.h264)
  execute_process(
    COMMAND ffprobe -v error -select_streams v:0 -count_frames
            -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 ${stream}
    OUTPUT_VARIABLE probe RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffprobe cannot read ${stream}")
  endif()
  foreach(expected "codec_name=h264" "width=${dst_w}" "height=${dst_h}" "r_frame_rate=${FPS}/1"
                   "nb_read_frames=${FRAMES}")
    string(FIND "${probe}" "${expected}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "ffprobe: expected ${expected} in ${stream}, got:\n${probe}")
    endif()
  endforeach()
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
