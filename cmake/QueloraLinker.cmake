# LLVM's linker when the machine has it (scripts/setup installs it): linking the programs and
# the test programs with the static LLVM libraries takes GNU ld several times as long.
option(QUELORA_USE_LLD "Link with lld when it is available" ON)
if(QUELORA_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" QUELORA_HAVE_LLD)
  if(QUELORA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
