# Every dependency is a Debian package installed by scripts/setup.
if(QUELORA_STATIC)
  set(QUELORA_PORTABLE ON)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
# The Windows program's libraries (scripts/package --windows-libs) describe themselves in a
# pkg-config folder of their own: the build machine's .pc files must not be found.
if(QUELORA_PKG_CONFIG_PATH)
  set(ENV{PKG_CONFIG_LIBDIR} "${QUELORA_PKG_CONFIG_PATH}")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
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

# The portable build: the C++ runtime, toml++ and terminfo linked in (QUELORA_STATIC, the
# packaged program, turns it on and goes further).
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

# The static program: libcurl's own dependencies (its archive names none), zlib after libzip,
# and no shared object from LLVM's link interface (Support names libz3.so for a solver
# nothing here uses).
if(QUELORA_STATIC)
  find_package(ZLIB REQUIRED)
  # libcurl's archive names none of its dependencies. OpenSSL's headers are the ones
  # find_package(OpenSSL) was pointed at (scripts/package: its own build), for net's --ca-file.
  find_library(QUELORA_SSL_ARCHIVE NAMES libssl.a REQUIRED)
  find_library(QUELORA_CRYPTO_ARCHIVE NAMES libcrypto.a REQUIRED)
  if(WIN32)
    # The threaded resolver instead of c-ares; Windows' own libraries for sockets, the
    # certificate store (crypt32) and OpenSSL's random numbers and console.
    set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
      ${QUELORA_SSL_ARCHIVE} ${QUELORA_CRYPTO_ARCHIVE} ZLIB::ZLIB Threads::Threads
      ws2_32 crypt32 bcrypt advapi32 user32 gdi32 iphlpapi)
    set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
    set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
  else()
    find_library(QUELORA_CARES_ARCHIVE NAMES libcares.a REQUIRED)
    set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
      ${QUELORA_SSL_ARCHIVE} ${QUELORA_CRYPTO_ARCHIVE} ${QUELORA_CARES_ARCHIVE} ZLIB::ZLIB Threads::Threads)
  endif()
  set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  get_target_property(support_libs LLVMSupport INTERFACE_LINK_LIBRARIES)
  list(FILTER support_libs EXCLUDE REGEX "\\.so(\\.[0-9.]*)?$")
  set_target_properties(LLVMSupport PROPERTIES INTERFACE_LINK_LIBRARIES "${support_libs}")
endif()

if(QUELORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
