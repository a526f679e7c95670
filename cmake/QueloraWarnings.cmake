# The warnings every target of the project is built with. With QUELORA_WERROR (CI's builds,
# scripts/test) each of them fails the build; a user's own build keeps them warnings, so that a
# newer compiler's new warning does not stop it.
function(quelora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUELORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QUELORA_SANITIZE)
    set(kinds ${QUELORA_SANITIZE})
    if(kinds STREQUAL "ON")
      set(kinds address,undefined)
    endif()
    target_compile_options(${target} PRIVATE -fsanitize=${kinds} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${kinds})
  endif()
endfunction()
