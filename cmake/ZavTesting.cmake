# GoogleTest from Debian's sources, built for whichever target this build makes.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# zav_add_test(NAME SOURCES... [LIBS ...] [PROPERTIES ...])
# A GoogleTest program linked with the module's core and the scripted fake
# SDK. On Windows it runs under Wine at test time. A guard in every such
# program fails a test that sleeps on the real retry clock.
function(zav_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS}
    ${PROJECT_SOURCE_DIR}/testing/fake_clock/real_clock_guard.cpp)
  target_link_libraries(${name} PRIVATE zav_core fake_mfx GTest::gtest_main ${ARG_LIBS})
  zav_set_warnings(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} PROPERTIES ${ARG_PROPERTIES})
  endif()
endfunction()
