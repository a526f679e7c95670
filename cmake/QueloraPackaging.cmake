# Installation (cmake --install) of a source build. The packages (tarballs, .debs, npm) are
# staged by scripts/package from its static programs.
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
