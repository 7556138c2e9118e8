# Installation and the Debian package: `cpack -G DEB` in the build folder (or scripts/package) makes
# ringcenter_<version>_<arch>.deb with both programs, both simulators, their .desktop files and icons.
include(GNUInstallDirs)

install(TARGETS ringcenter boardloader ringsim boardsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ringcenter.desktop ${PROJECT_SOURCE_DIR}/packaging/boardloader.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/ringcenter.svg ${PROJECT_SOURCE_DIR}/packaging/icons/boardloader.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The ring simulator's demonstration scenario, as an example to start from.
install(FILES ${PROJECT_SOURCE_DIR}/sim/ringsim/demo.json DESTINATION ${CMAKE_INSTALL_DATADIR}/ringcenter)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ringcenter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Magistral-N4")
set(CPACK_PACKAGE_CONTACT "Magistral-N4 control centre developers <ringcenter@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control centre and board loader for Magistral-N4 optical rings")
set(CPACK_PACKAGE_DESCRIPTION
    "ringcenter keeps rings of Magistral-N4 multiplexer half-sets in an embedded database, draws them, writes \
settings into the equipment over TELNET and monitors every half-set, recording each change in an event \
journal. boardloader uploads firmware into one board in loader mode over UDP. ringsim and boardsim \
simulate a ring of half-sets and a board.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps; the plugins and data Qt loads at run time do not show
# there: the SQLite driver, Russian texts of Qt's own dialogs, and a font with Cyrillic letters.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, qt6-translations-l10n, fonts-dejavu-core")
include(CPack)
