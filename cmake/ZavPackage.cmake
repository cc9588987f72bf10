# The Windows release, as a user installs it: the module, the command-line
# host with its self-check, the header for host authors, the install guide
# and a checksum list. Nothing of testing/ goes in: a user's runtime comes
# with the graphics driver. scripts/package.sh runs CPack on this.
if(NOT WIN32)
  return()
endif()

install(TARGETS Zav RUNTIME DESTINATION .)
# Added by tools/zav-host when the host is built for Windows.
if(TARGET zav-host)
  install(TARGETS zav-host RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/zav/zav.h DESTINATION include/zav)

# The guide is written in Markdown, which reads as plain text; Windows
# editors want CRLF line ends.
configure_file(${PROJECT_SOURCE_DIR}/docs/install.md ${PROJECT_BINARY_DIR}/package/INSTALL.txt
  @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/package/INSTALL.txt DESTINATION .)

# Last, so that it sees every file above as installed (and stripped).
install(CODE "set(ZAV_CHECKSUM_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/write_checksums.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Zav)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME Zav-${PROJECT_VERSION}-win32)
set(CPACK_STRIP_FILES ON)
# A checksum of the archive itself lands beside it.
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
