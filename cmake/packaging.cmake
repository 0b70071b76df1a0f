# The Debian package of tarvo and its sound tools, built with `cpack -G DEB` in a native or a
# cross build directory.
#
# It holds the programs, their manual pages, the README and the copyright file under /usr; the
# shared libraries the programs need, looked up for the package's architecture, become its
# Depends. The tools install their own programs and pages; tarvo's page and the documents are
# installed here.
install(FILES ${PROJECT_SOURCE_DIR}/man/tarvo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
set(TARVO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarvo)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${TARVO_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/changelog DESTINATION ${TARVO_DOC_DIR}
        RENAME changelog.Debian)
# Last of all the install rules (the tools' pages are installed by their own directories), as
# Debian has them: the manual pages and the changelog compressed with gzip -9n, without a
# name or a time stamp in the header, so that the same sources give the same package.
string(CONFIGURE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(GLOB pages "${root}/@CMAKE_INSTALL_MANDIR@/man1/*.1")
  foreach(file ${pages} "${root}/@TARVO_DOC_DIR@/changelog.Debian")
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
]] TARVO_COMPRESS_DOCS @ONLY)
install(CODE "${TARVO_COMPRESS_DOCS}")

# The package's architecture is the programs' one: the build machine's for a native build,
# the toolchain's processor for a cross build (where dpkg would name the build machine's).
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(TARVO_DEB_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_LIBRARY_ARCHITECTURE MATCHES "gnueabihf$")
    set(TARVO_DEB_ARCHITECTURE armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64)$")
    set(TARVO_DEB_ARCHITECTURE amd64)
  else()
    message(FATAL_ERROR "No Debian architecture for the target processor ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARVO_DEB_ARCHITECTURE})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tarvo developers")
set(CPACK_PACKAGE_CONTACT "The tarvo developers <tarvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "narrowband SSB voice by time-stretching")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The tarvo developers <tarvo@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tarvo squeezes the 400-2500 Hz voice band by a whole-number factor into a
narrow band of a few hundred hertz around a chosen centre frequency for
transmission over SSB, and spreads such a band back out on receive. It keeps
real time by stretching or compressing complex baseband audio with an
overlap-add of sine-windowed grains.

The package holds the console program tarvo and its two sound tools,
sndinput and sndoutpt, which capture and play audio through ALSA or sound
files.")
# dpkg-shlibdeps reads each program's architecture from its ELF header and finds that
# architecture's libraries (installed by multiarch for a cross build) and their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libhamlib-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
