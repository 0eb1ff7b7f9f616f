# A Debian package of the installed layout, from the same install rules as
# `cmake --install` (`make deb`, or `cpack -G DEB` in the build folder):
# installed with `apt-get install ./skarvel_<version>_<arch>.deb`, removed with
# `apt-get remove skarvel` or the program's own uninstaller.
set(SKARVEL_PACKAGE_MAINTAINER "${SKARVEL_MAKER} <packages@${SKARVEL_LINK_SITE_HOST}>" CACHE STRING
    "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skarvel)
set(CPACK_PACKAGE_VENDOR "${SKARVEL_MAKER}")
set(CPACK_PACKAGE_CONTACT "${SKARVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME skarvel)
# A pre-release (2.7.1-rc.1) sorts before its release only with "~" in Debian's order.
# A developer build's package adds the time it was made (debian/package_version.cmake.in).
string(REPLACE "-" "~" SKARVEL_DEBIAN_VERSION "${SKARVEL_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${SKARVEL_DEBIAN_VERSION}")
set(SKARVEL_CHANGELOG_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian/doc)
file(MAKE_DIRECTORY ${SKARVEL_CHANGELOG_DIR})
configure_file(debian/package_version.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/debian/package_version.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/package_version.cmake)
# A tool beside a game, not a game itself.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${SKARVEL_LINK_SITE_HOST}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Map, coordinates and statistics beside The Isle")
# The summary heads the description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Skarvel shows the player's position on a map and a minimap, the
coordinates and the dinosaur's vital statistics in overlays beside The Isle
played through Proton, reading the game only from outside: its network
traffic (through a small capture helper), its screen and its files.")

# The libraries the programs link come from dpkg-shlibdeps, with the versions
# they need; these are the run-time packages they do not link: the text
# recognition's English data, setcap for the capture right, pkexec for the
# elevation and the uninstaller, Mesa for the web views and the pages' fonts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "tesseract-ocr-eng, libcap2-bin, pkexec, libgl1-mesa-dri, fonts-dejavu-core, fonts-noto-cjk")

set(SKARVEL_PACKAGE_PROGRAM_DIR ${CPACK_PACKAGING_INSTALL_PREFIX}/${SKARVEL_PROGRAM_DIR})
foreach(script postinst postrm)
  configure_file(debian/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The package's name beside the program tells the program and its uninstaller
# that the package manager owns this installation (src/gate/update/
# package_install.hpp names the file). It goes into the package only, not
# into `cmake --install` or the update packages made from that layout.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/debian-package "${CPACK_DEBIAN_PACKAGE_NAME}\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/debian-package DESTINATION ${SKARVEL_PROGRAM_DIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${SKARVEL_CHANGELOG_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skarvel
        COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

include(CPack)
