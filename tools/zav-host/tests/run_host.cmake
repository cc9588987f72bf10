# Runs the built host once in a fresh folder and judges what it did.
#   HOST, MODULE             the host and the plug-in, copied into the folder
#   RUNTIME                  optional, @-separated: SDK runtime files placed beside them
#   EMULATOR                 optional: what runs the host (wine)
#   WORKDIR                  the folder, made afresh
#   SETUP                    optional, @-separated: user_cfg, mode0_cfg, raw_bgr24, raw_bgr32,
#                            raw_short, settings_folder, wide_folder, damaged_runtimes, dispatch_entries,
#                            utf16_cfg, utf8_mark_cfg, read_only_cfg,
#                            or cfg:NAME for the module's own settings file NAME of the table below
#   DISPATCH                 optional: the runtime file that dispatch_entries registers
#   ARGS                     @-separated arguments, relative to the folder
#   RC                       the exit code expected
#   STDOUT, STDERR           optional, @-separated texts that must appear
#   FILES, NO_FILES          optional, @-separated files that must (not) be left in the folder
#   TEMP_DIR                 optional: a folder to make first (the host's temporary folder)
#   TEMP_GLOB                optional: temporary files that must not be left behind;
#                            <WINEPREFIX> stands for the Wine prefix in use
#   LOG, LOG_IN, LOG_OUT     optional: the time-stamp log and the number of frames it must list
#                            handed in and (with time, key flag and size) handed out
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
get_filename_component(host_name ${HOST} NAME)
get_filename_component(module_name ${MODULE} NAME)
file(COPY ${HOST} ${MODULE} DESTINATION ${WORKDIR})
string(REPLACE "@" ";" runtimes "${RUNTIME}")
foreach(runtime ${runtimes})
  file(COPY ${runtime} DESTINATION ${WORKDIR})
endforeach()

string(REPLACE "@" ";" setup "${SETUP}")
get_filename_component(stem ${module_name} NAME_WE)
set(user_settings "[AVC]\nD3DMode=1\nTargetBitrate=1234\n")
# Settings files a user may have written, each with one kind of fault (the
# software mode throughout, so that the fault alone decides).
set(cfg_good "[AVC]\r\nD3DMode=0\r\nTargetUsage=7\r\nTargetBitrate=3000\r\nAsyncDepth=2\r\n")
set(cfg_usage9 "[AVC]\nD3DMode=0\nTargetUsage=9\n")
set(cfg_no_section "D3DMode=0\nTargetBitrate=3000\n")
set(cfg_other_section "[Zav]\nD3DMode=0\nTargetUsage=7\n[avc]\nAsyncDepth=2\n")
set(cfg_empty_file "")
set(cfg_text "[AVC]\nD3DMode=0\nTargetBitrate=3 Mbit/s\n")
set(cfg_hex "[AVC]\nD3DMode=0x0\n")
set(cfg_bitrate0 "[AVC]\nD3DMode=0\nTargetBitrate=0\n")
set(cfg_bitrate_negative "[AVC]\nD3DMode=0\nTargetBitrate=-1\n")
set(cfg_bitrate_low "[AVC]\nD3DMode=0\nTargetBitrate=400\n")
set(cfg_depth_negative "[AVC]\nD3DMode=0\nAsyncDepth=-1\n")
set(cfg_depth_big "[AVC]\nD3DMode=0\nAsyncDepth=65536\n")
set(cfg_mode3 "[AVC]\nD3DMode=3\n")
set(cfg_unknown_key "[AVC]\nD3DMode=0\nBitrate=3000\n")
set(cfg_quoted "[AVC]\nD3DMode = \"0\"\n")
foreach(step ${setup})
  if(step MATCHES "^cfg:(.*)$")
    if(NOT DEFINED cfg_${CMAKE_MATCH_1})
      message(FATAL_ERROR "no settings file ${CMAKE_MATCH_1}")
    endif()
    set(user_settings "${cfg_${CMAKE_MATCH_1}}")
    file(WRITE ${WORKDIR}/${stem}.cfg "${user_settings}")
    set(user_file TRUE)
  elseif(step STREQUAL "user_cfg")
    # The user's own settings beside the module, which a check must leave alone.
    file(WRITE ${WORKDIR}/${stem}.cfg "${user_settings}")
    set(user_file TRUE)
  elseif(step STREQUAL "mode0_cfg")
    file(WRITE ${WORKDIR}/mode0.cfg "[AVC]\nD3DMode=0\n")
  elseif(step STREQUAL "raw_bgr24")
    # Three 32x32 bgr24 frames (a hardware encoder refuses a side of 16).
    string(REPEAT "A" 9216 raw)
    file(WRITE ${WORKDIR}/clip.raw "${raw}")
  elseif(step STREQUAL "raw_bgr32")
    # Two 32x32 bgr32 frames.
    string(REPEAT "B" 8192 raw)
    file(WRITE ${WORKDIR}/clip.raw "${raw}")
  elseif(step STREQUAL "raw_short")
    file(WRITE ${WORKDIR}/clip.raw "ABCDEFGHIJ")
  elseif(step STREQUAL "wide_folder")
    # The module and its own settings in a folder whose name no ANSI code
    # page of the West can spell.
    set(wide "${WORKDIR}/監視 ñ")
    file(MAKE_DIRECTORY "${wide}")
    file(COPY ${MODULE} DESTINATION "${wide}")
    foreach(runtime ${runtimes})
      file(COPY ${runtime} DESTINATION "${wide}")
    endforeach()
    file(WRITE "${wide}/${stem}.cfg" "[AVC]\nD3DMode=0\nAsyncDepth=1\n")
  elseif(step STREQUAL "utf16_cfg")
    # Saved by Notepad as "Unicode": UTF-16 little-endian after its mark.
    execute_process(COMMAND sh -c "printf '\\377\\376'; printf '[AVC]\\r\\nD3DMode=0\\r\\nAsyncDepth=2\\r\\n' | iconv -f ascii -t UTF-16LE"
      OUTPUT_FILE ${WORKDIR}/${stem}.cfg)
  elseif(step STREQUAL "utf8_mark_cfg")
    # Saved as UTF-8 with a byte-order mark, right before [AVC].
    execute_process(COMMAND printf "\\357\\273\\277[AVC]\\r\\nD3DMode=0\\r\\nAsyncDepth=2\\r\\n"
      OUTPUT_FILE ${WORKDIR}/${stem}.cfg)
  elseif(step STREQUAL "read_only_cfg")
    # The user's own settings, read-only.
    file(WRITE ${WORKDIR}/${stem}.cfg "${user_settings}")
    file(CHMOD ${WORKDIR}/${stem}.cfg PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
    set(user_file TRUE)
  elseif(step STREQUAL "damaged_runtimes")
    # Beside the plug-in: a text file under the software runtime's name and
    # the bare headers of a 64-bit DLL under the hardware one's.
    file(WRITE ${WORKDIR}/libmfxsw32.dll "not a DLL\n")
    execute_process(COMMAND printf "MZ%058d\\100\\0\\0\\0PE\\0\\0\\144\\206%016d\\042\\040" 0 0
      OUTPUT_FILE ${WORKDIR}/libmfxhw32.dll)
  elseif(step STREQUAL "dispatch_entries")
    # Two entries under the current user's Dispatch key, taken away again at
    # the end: one with its Merit as text, one the plug-in counts (for an
    # adapter this prefix does not have, so hardware modes elsewhere never
    # meet it).
    file(COPY ${DISPATCH} DESTINATION ${WORKDIR}/registered)
    get_filename_component(dispatch_name ${DISPATCH} NAME)
    string(REPLACE "/" "\\" dispatch_path "Z:${WORKDIR}/registered/${dispatch_name}")
    set(dispatch_key "HKCU\\Software\\Intel\\MediaSDK\\Dispatch")
    foreach(entry "zav-text-merit;REG_SZ" "zav-counts;REG_DWORD")
      list(GET entry 0 name)
      list(GET entry 1 merit_type)
      foreach(value "Path;REG_SZ;${dispatch_path}" "VendorID;REG_DWORD;0x8086" "DeviceID;REG_DWORD;0x0001"
                    "Merit;${merit_type};1")
        list(GET value 0 value_name)
        list(GET value 1 value_type)
        list(GET value 2 value_data)
        execute_process(COMMAND ${EMULATOR} reg add "${dispatch_key}\\${name}" /v ${value_name} /t ${value_type}
          /d ${value_data} /f OUTPUT_QUIET ERROR_QUIET)
      endforeach()
    endforeach()
    set(dispatch_registered TRUE)
  elseif(step STREQUAL "settings_folder")
    file(MAKE_DIRECTORY ${WORKDIR}/folder.cfg)
  else()
    message(FATAL_ERROR "unknown setup step ${step}")
  endif()
endforeach()

if(TEMP_DIR)
  file(MAKE_DIRECTORY ${TEMP_DIR})
endif()
string(REPLACE "<WINEPREFIX>" "$ENV{WINEPREFIX}" TEMP_GLOB "${TEMP_GLOB}")
if(TEMP_GLOB)
  file(GLOB temp_before ${TEMP_GLOB})
endif()
string(REPLACE "@" ";" args "${ARGS}")
execute_process(COMMAND ${EMULATOR} ./${host_name} ${args}
  WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 100)
message(STATUS "exit ${rc}\n--- stdout\n${out}--- stderr\n${err}")
if(dispatch_registered)
  foreach(name zav-text-merit zav-counts)
    execute_process(COMMAND ${EMULATOR} reg delete "${dispatch_key}\\${name}" /f OUTPUT_QUIET ERROR_QUIET)
  endforeach()
endif()
if(NOT rc STREQUAL "${RC}")
  message(FATAL_ERROR "exit code ${rc}, expected ${RC}")
endif()

# Calls `what` with the extra arguments and each @-separated item; it fails
# the case when one is missing.
function(expect_each items what)
  string(REPLACE "@" ";" items "${items}")
  foreach(item ${items})
    cmake_language(CALL ${what} ${ARGN} "${item}")
  endforeach()
endfunction()
function(printed stream text)
  string(FIND "${${stream}}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "std${stream} lacks: ${text}")
  endif()
endfunction()
function(in_folder expected file)
  if(EXISTS ${WORKDIR}/${file})
    set(found TRUE)
  else()
    set(found FALSE)
  endif()
  if(expected AND NOT found)
    message(FATAL_ERROR "${file} was not written")
  elseif(found AND NOT expected)
    message(FATAL_ERROR "${file} was left behind")
  endif()
endfunction()
expect_each("${STDOUT}" printed out)
expect_each("${STDERR}" printed err)
expect_each("${FILES}" in_folder TRUE)
expect_each("${NO_FILES}" in_folder FALSE)

if(user_file)
  # Byte for byte: file(READ) would drop carriage returns.
  file(SHA256 ${WORKDIR}/${stem}.cfg now)
  string(SHA256 before "${user_settings}")
  if(NOT now STREQUAL before)
    file(READ ${WORKDIR}/${stem}.cfg text)
    message(FATAL_ERROR "the user's settings file changed:\n${text}")
  endif()
endif()
if(TEMP_GLOB)
  file(GLOB temp_after ${TEMP_GLOB})
  list(REMOVE_ITEM temp_after ${temp_before} "")
  if(temp_after)
    message(FATAL_ERROR "temporary files left behind: ${temp_after}")
  endif()
endif()
if(LOG)
  file(STRINGS ${WORKDIR}/${LOG} in_lines REGEX "^in [0-9]+$")
  file(STRINGS ${WORKDIR}/${LOG} out_lines REGEX "^out [0-9]+ [01] [1-9][0-9]*$")
  list(LENGTH in_lines in_count)
  list(LENGTH out_lines out_count)
  if(NOT in_count EQUAL LOG_IN OR NOT out_count EQUAL LOG_OUT)
    message(FATAL_ERROR "${LOG} lists ${in_count} frames handed in and ${out_count} out, "
      "expected ${LOG_IN} and ${LOG_OUT}")
  endif()
endif()
