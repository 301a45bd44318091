# What `cmake --install` puts on a Linux desktop, and the Debian package of the
# same files (`cpack -G DEB` in the build folder). Every name and text comes
# from cmake/identity.cmake; the icons from the icon tool (assets.cmake).
include(GNUInstallDirs)

set(ULVARO_DESKTOP_FILE ${CMAKE_BINARY_DIR}/desktop/${ULVARO_APP_ID}.desktop)
set(ULVARO_METAINFO_FILE ${CMAKE_BINARY_DIR}/desktop/${ULVARO_APP_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/desktop/app.desktop.in ${ULVARO_DESKTOP_FILE} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/desktop/app.metainfo.xml.in ${ULVARO_METAINFO_FILE} @ONLY)

# Building the program alone (scripts/run) leaves it installable.
add_dependencies(ulvaro ulvaro_icons)

install(TARGETS ulvaro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where the program looks for it (shell/page_wire.hpp), from bin/.
install(TARGETS ulvaro-page LIBRARY DESTINATION lib/ulvaro/web-extensions)
install(FILES ${ULVARO_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ULVARO_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${ULVARO_THEME_ICONS_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ULVARO_LIBRARY_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${ULVARO_AUTHORS})
set(CPACK_PACKAGE_CONTACT ${ULVARO_AUTHORS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${ULVARO_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION ${ULVARO_ABOUT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
# Dependencies from the libraries the program links; desktop and icon caches
# are refreshed by the system's own triggers, so no maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
