# Every dependency is a Debian package installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
# The TLS library libcurl uses: the --ca-file authorities go into its trust store.
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

# LLVM 14, linked statically (Object, DebugInfoDWARF, Demangle).
find_package(LLVM 14 REQUIRED CONFIG PATHS /usr/lib/llvm-14/lib/cmake/llvm NO_DEFAULT_PATH)
llvm_map_components_to_libnames(QUELORA_LLVM_LIBS Object DebugInfoDWARF Demangle Support)
add_library(quelora_llvm INTERFACE)
target_include_directories(quelora_llvm SYSTEM INTERFACE ${LLVM_INCLUDE_DIRS})
target_compile_definitions(quelora_llvm INTERFACE ${LLVM_DEFINITIONS})
target_link_libraries(quelora_llvm INTERFACE ${QUELORA_LLVM_LIBS})

# The portable build (scripts/package): everything that can be linked in is, so the program
# needs only glibc, libcurl, libzip and zlib at run time. Those three stay shared because
# Debian ships no static libzip, and its static libcurl needs GSSAPI and LDAP libraries that
# are only shipped shared.
if(QUELORA_PORTABLE)
  # toml++ compiled into the program from its headers instead of libtomlplusplus.so.
  set_target_properties(PkgConfig::TOMLPP PROPERTIES
    INTERFACE_COMPILE_OPTIONS ""
    INTERFACE_COMPILE_DEFINITIONS "TOML_HEADER_ONLY=1"
    INTERFACE_LINK_LIBRARIES ""
    INTERFACE_LINK_OPTIONS "")
  # LLVM's terminal-colour lookup pulls in terminfo; take the archive when there is one.
  find_library(QUELORA_TINFO_ARCHIVE NAMES libtinfo.a)
  if(QUELORA_TINFO_ARCHIVE AND TARGET Terminfo::terminfo)
    set_target_properties(Terminfo::terminfo PROPERTIES IMPORTED_LOCATION "${QUELORA_TINFO_ARCHIVE}")
  endif()
  # The C++ runtime and libgcc linked in: targets need not have the build machine's libstdc++.
  add_link_options(-static-libstdc++ -static-libgcc)
endif()

if(QUELORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
