# The Debian package: tarvo, its sound tools and their manual pages under /usr, built with
# `cpack -G DEB` in a build directory; the shared libraries it needs become its Depends.
# The tools install their own programs and pages; tarvo's page is installed here.
install(FILES ${PROJECT_SOURCE_DIR}/man/tarvo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libhamlib-utils")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
