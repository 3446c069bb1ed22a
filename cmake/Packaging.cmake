# Installing and the Debian package. Installed, the programs go to bin/ and the shipped data
# (dane/, grafika/) to share/kurinos/, where the programs look for it when there is none
# beside them; the portable bin/ directory of the build keeps its data beside the programs.
include(GNUInstallDirs)

# `cmake --install` and cpack take what has been built; scripts/package-check.sh builds only
# the programs and their data instead of the whole tree with its tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KURINOS_DATA_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/kurinos")

install(TARGETS kurinos-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(KURINOS_BUILD_GUI)
  install(TARGETS kurinos RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()
install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/dane/" DESTINATION "${KURINOS_DATA_INSTALL_DIR}/dane")
install(FILES "${CMAKE_BINARY_DIR}/bin/dane/bramki.xml"
  DESTINATION "${KURINOS_DATA_INSTALL_DIR}/dane")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/grafika/"
  DESTINATION "${KURINOS_DATA_INSTALL_DIR}/grafika")

# Manual pages and the package's changelog, compressed as Debian wants them.
set(_gzipped)
foreach(_source IN ITEMS man/kurinos.1 man/kurinos-cli.1 debian/changelog)
  get_filename_component(_name "${_source}" NAME)
  set(_output "${CMAKE_BINARY_DIR}/packaging/${_name}.gz")
  add_custom_command(OUTPUT "${_output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
    COMMAND gzip -9nc "${CMAKE_SOURCE_DIR}/data/${_source}" > "${_output}"
    DEPENDS "${CMAKE_SOURCE_DIR}/data/${_source}"
    COMMENT "Compressing ${_name}")
  list(APPEND _gzipped "${_output}")
endforeach()
add_custom_target(kurinos_packaging_files ALL DEPENDS ${_gzipped})
install(FILES "${CMAKE_BINARY_DIR}/packaging/kurinos-cli.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz" "${CMAKE_SOURCE_DIR}/data/debian/copyright"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/kurinos")
if(KURINOS_BUILD_GUI)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/kurinos.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${CMAKE_SOURCE_DIR}/data/desktop/example.kurinos.kurinos.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kurinos)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Kurinos R2 developers")
set(CPACK_PACKAGE_CONTACT "Kurinos R2 developers <kontakt@kurinos.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SMS sender through web, HTTP and e-mail gateways")
# CPack puts the summary first and indents the rest itself; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kurinos R2 sends SMS messages for one person from their own computer.
Messages are written into a local queue; a send run delivers each due
message through a gateway: an operator's web page driven as a person with
a browser would, an HTTP SMS interface, or an e-mail-to-SMS gateway. What
to send to each gateway is a small script in the gateway catalogue.

Around the queue: an address book with groups, gateway accounts, message
length rules, an archive with statistics, templates and password-protected
profiles with encrypted files. The package holds the desktop program
kurinos and the command-line program kurinos-cli.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kurinos.example/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
