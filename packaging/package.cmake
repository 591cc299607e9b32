# Documentation that every install carries, and the Debian package that
# `cpack -G DEB` makes from a release build.

# The manual page with the project's version, compressed as Debian wants it.
configure_file(${PROJECT_SOURCE_DIR}/doc/corvella.1.in ${PROJECT_BINARY_DIR}/corvella.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${PROJECT_BINARY_DIR}/changelog
               COPYONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/corvella.1.gz ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nkf corvella.1 changelog
  DEPENDS ${PROJECT_BINARY_DIR}/corvella.1 ${PROJECT_BINARY_DIR}/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(corvella_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/corvella.1.gz
                                            ${PROJECT_BINARY_DIR}/changelog.gz)

# The copyright file in Debian's format, its licence text from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license "${license}")
set(LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright
               @ONLY)

install(FILES ${PROJECT_BINARY_DIR}/corvella.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvella)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/corvella.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME corvella)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvella)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "The Corvella authors <corvella@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ZX Spectrum tape to Microdrive cartridge image converter")
set(CPACK_PACKAGE_DESCRIPTION
    "corvella reads a ZX Spectrum tape image (TAP or TZX) and writes a ZX
Microdrive cartridge image (MDR) next to it, laid out as Interface 1 lays
out a cartridge, so that the tape's programs and data load from a
Microdrive in an emulator such as Fuse or on real hardware.

Every tape file becomes one cartridge file with a numbered name, and a
BASIC program named 00:Info lists what was converted.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
include(CPack)
