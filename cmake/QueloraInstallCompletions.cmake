# Run at install time: asks the built program for its bash, zsh and fish completion scripts
# and installs each one the program gives. Inputs: quelora_cli (the program), quelora_scratch
# (a folder for the generated files).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_dir share/zsh/vendor-completions)  # Debian's place for packaged zsh functions
else()
  set(zsh_dir share/zsh/site-functions)
endif()
set(completions
  bash share/bash-completion/completions quelora-cli
  zsh ${zsh_dir} _quelora-cli
  fish share/fish/vendor_completions.d quelora-cli.fish)

file(MAKE_DIRECTORY "${quelora_scratch}")
while(completions)
  list(POP_FRONT completions shell dir name)
  execute_process(COMMAND "${quelora_cli}" completion ${shell}
    OUTPUT_FILE "${quelora_scratch}/${name}" RESULT_VARIABLE status ERROR_QUIET)
  file(SIZE "${quelora_scratch}/${name}" size)
  if(NOT status EQUAL 0 OR size EQUAL 0)
    message(STATUS "No ${shell} completion: the program has no 'completion ${shell}' command")
    continue()
  endif()
  file(INSTALL "${quelora_scratch}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${dir}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endwhile()
