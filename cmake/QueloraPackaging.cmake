# Installation (cmake --install) and the Debian package (CPack). scripts/package drives both.
include(GNUInstallDirs)

install(TARGETS quelora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Shell completions come from the program itself; a build without the completion command
# installs none.
if(NOT CMAKE_CROSSCOMPILING)
  install(CODE "
    set(quelora_cli \"$<TARGET_FILE:quelora-cli>\")
    set(quelora_scratch \"${PROJECT_BINARY_DIR}/completions\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/QueloraInstallCompletions.cmake\")
  ")
endif()

set(CPACK_PACKAGE_NAME quelora-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Quelora application-monitoring service")
set(CPACK_PACKAGE_DESCRIPTION "Run it in a build pipeline or on a desk to hand the service the debug
information of each release: named releases, JavaScript source maps, and HarmonyOS NEXT
source maps, name caches and native symbol files.")
set(QUELORA_PACKAGE_MAINTAINER "quelora-cli developers" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QUELORA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install through DESTDIR, so the install step (the completions) sees its real prefix, /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the program really links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# HTTPS to the service needs the system's certificate authorities.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
include(CPack)
