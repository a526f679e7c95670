# Every dependency is a Debian package installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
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

if(QUELORA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
