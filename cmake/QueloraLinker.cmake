# The packaged program (scripts/package): fully static, nothing NEEDED at run time. The
# libraries Debian ships no suitable archive of come from prefixes scripts/package builds and
# names in the cache (CURL_LIBRARY, OPENSSL_ROOT_DIR, libzip's pkg-config file, ...).
option(QUELORA_STATIC "Link everything in, the C library too (the program scripts/package ships)" OFF)

# LLVM's linker when the machine has it (scripts/setup installs it): linking the programs and
# the test programs with the static LLVM libraries takes GNU ld several times as long.
option(QUELORA_USE_LLD "Link with lld when it is available" ON)
if(QUELORA_STATIC AND WIN32)
  # The Windows program: the C++ runtime, libgcc and winpthreads linked in (no DLL beyond
  # Windows' own), unused sections dropped.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-static -Wl,--gc-sections)
elseif(QUELORA_STATIC)
  # GNU ld, which prints glibc's warnings about functions a static program cannot serve
  # reliably (lld ignores them); scripts/package checks each warned function is unreachable,
  # which --gc-sections makes visible: an unreachable function is not in the program.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-static -Wl,--gc-sections)
elseif(QUELORA_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" QUELORA_HAVE_LLD)
  if(QUELORA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
