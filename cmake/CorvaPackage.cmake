# The Debian package (cpack -G DEB in a build tree; scripts/package-deb.sh makes a release build
# and checks the package with lintian). Installed below /usr; the shared libraries it needs are
# found by dpkg-shlibdeps, so the dependencies follow whatever the build linked.
set(CORVA_PACKAGE_MAINTAINER "Corva developers <corva@example.org>" CACHE STRING
  "Maintainer of the Debian package: \"Name <address>\"")

# Debian wants the copyright (with the acknowledgement the Hershey fonts ask for) and a compressed
# changelog (named as a native package names it) in the package's documentation folder.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nf -k ${CMAKE_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(corva_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION share/doc/corva)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corva developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Laser text also takes any installed outline font; one is there to begin with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "laser-show editor and player")
# The extended description below the summary; CPack indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corva draws laser frames, keeps them in framelists (ILDA and native
formats), lays frames, text and effects out on the tracks of a timeline
against a song, and plays the show to laser projectors through driver
plug-ins and networked and USB laser DACs (IDN, Ether Dream, Helios).

corva-cli converts, inspects, renders and plays shows from scripts.")
include(CPack)
