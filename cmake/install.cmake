# What `cmake --install` puts where, and the Debian package made from it
# with `cpack -G DEB`.
include(GNUInstallDirs)

set(TARVOK_MAINTAINER "The Tarvok developers <tarvok@tarvok.invalid>" CACHE STRING
    "Name and address of whoever publishes the Debian package (the default reaches no one)")
set(TARVOK_SCREENSHOT_URL "https://tarvok.invalid/screenshot.png" CACHE STRING
    "Web address of docs/screenshot.png, shown by software centres")

# Manual pages and changelogs are installed compressed, without a name or
# time stamp in the gzip header so that two builds give the same bytes.
set(tarvok_compressed "")
foreach(pair "resources/tarvok.1|tarvok.1.gz" "CHANGELOG|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${output}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${PROJECT_BINARY_DIR}/${output}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND tarvok_compressed ${PROJECT_BINARY_DIR}/${output})
endforeach()
add_custom_target(tarvok_compressed_docs ALL DEPENDS ${tarvok_compressed})

# The machine-readable copyright file carries LICENSE's own text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tarvok_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" tarvok_match "${tarvok_license}")
set(TARVOK_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" tarvok_license "${tarvok_license}")
string(STRIP "${tarvok_license}" tarvok_license)
string(REGEX REPLACE "\n\n" "\n.\n" tarvok_license "${tarvok_license}")
string(REPLACE "\n" "\n " tarvok_license "${tarvok_license}")
set(TARVOK_LICENSE_BODY " ${tarvok_license}")
configure_file(${PROJECT_SOURCE_DIR}/resources/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/tarvok.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/tarvok.metainfo.xml @ONLY)

install(TARGETS tarvok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarvok.desktop
              ${PROJECT_SOURCE_DIR}/resources/tarvok-watch.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The GNOME Shell extension answers only the tarvok installed beside it,
# whose path is written at install time, under the prefix of that install.
set(tarvok_extension ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/tarvok-close@tarvok)
install(FILES ${PROJECT_SOURCE_DIR}/resources/gnome-shell/tarvok-close@tarvok/metadata.json
              ${PROJECT_SOURCE_DIR}/resources/gnome-shell/tarvok-close@tarvok/extension.js
        DESTINATION ${tarvok_extension})
install(CODE "file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${tarvok_extension}/tarvok-path\"
                  \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarvok\\n\")")
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarvok.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarvok.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${PROJECT_BINARY_DIR}/tarvok.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/tarvok.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tarvok)
set(CPACK_PACKAGE_VENDOR "The Tarvok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "End a program once it has been running for a set time")
set(CPACK_PACKAGE_CONTACT "${TARVOK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its plugins at run time, so no library dependency names them:
# the platforms, X11 (through XWayland too) and native Wayland, and the SVG
# icon plugin, without which the chooser shows no SVG-only application icon
# (in libqt6svg6 on Debian 12, split out as qt6-svg-plugins later).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, qt6-wayland, qt6-svg-plugins | libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Looks for a running program by a piece of its name, times it from its first\n sighting and ends it once it has run for the limit.")
include(CPack)
