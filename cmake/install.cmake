# What `cmake --install` puts where, and the Debian package made from it
# with `cpack -G DEB`.
include(GNUInstallDirs)

install(TARGETS tarvok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarvok.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarvok.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarvok.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarvok.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME tarvok)
set(CPACK_PACKAGE_VENDOR "The Tarvok developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "End a program once it has been running for a set time")
set(CPACK_PACKAGE_CONTACT "The Tarvok developers <tarvok@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins at run time, so no library dependency names
# them: X11 (through XWayland too) and native Wayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Looks for a running program by a piece of its name, times it from its first\n sighting and ends it once it has run for the limit.")
include(CPack)
