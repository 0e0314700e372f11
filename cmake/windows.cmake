# The Windows build: peldra.exe cross-compiled with MinGW-w64 and tested
# under wine (cmake/mingw-w64-x86_64.cmake is the toolchain file).
#
# 1. Everything is linked statically, the C++ runtime and the threads
#    library included: peldra.exe needs no DLL but Windows' own.
# 2. libutf8proc is the static library that scripts/install-packages
#    windows builds from Debian's source package into this build folder
#    (windows-deps); UTF8PROC_STATIC keeps its header from declaring DLL
#    imports. GoogleTest is built from Debian's sources, /usr/src/googletest.
# 3. The tests run under wine, in a prefix of this build folder's own made
#    at build time (wine's first start in a new prefix takes a quarter of a
#    minute), through the generated wine-run script.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static)

set(PELDRA_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/windows-deps)
find_path(UTF8PROC_INCLUDE_DIR utf8proc.h PATHS ${PELDRA_WINDOWS_DEPS}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_library(UTF8PROC_LIBRARY libutf8proc.a PATHS ${PELDRA_WINDOWS_DEPS}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT UTF8PROC_INCLUDE_DIR OR NOT UTF8PROC_LIBRARY)
  message(FATAL_ERROR "libutf8proc for Windows is not in ${PELDRA_WINDOWS_DEPS}: "
                      "scripts/install-packages windows --windows-build ${CMAKE_BINARY_DIR} builds it there")
endif()
add_library(peldra_utf8proc STATIC IMPORTED)
set_target_properties(peldra_utf8proc PROPERTIES
  IMPORTED_LOCATION ${UTF8PROC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${UTF8PROC_INCLUDE_DIR}
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${UTF8PROC_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC)

add_library(peldra_windows STATIC
  platform/windows/errors.cpp
  platform/windows/command_line.cpp
)
target_link_libraries(peldra_windows PUBLIC peldra_windows_rules)

if(NOT DEFINED BUILD_TESTING AND NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(STATUS "GoogleTest's sources are not in /usr/src/googletest: building the program without its tests")
  set(BUILD_TESTING OFF)
endif()
include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

find_program(PELDRA_WINE wine REQUIRED)
find_program(PELDRA_WINESERVER wineserver REQUIRED)
set(PELDRA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(PELDRA_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
configure_file(cmake/wine-run.in ${PELDRA_WINE_RUN} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELDRA_WINE_RUN})
add_custom_command(OUTPUT ${PELDRA_WINEPREFIX}/peldra-prefix.created
  COMMAND ${PELDRA_WINE_RUN} --create-prefix
  DEPENDS ${PELDRA_WINE_RUN}
  COMMENT "Making the wine prefix the tests run in"
  VERBATIM)
add_custom_target(peldra_wineprefix DEPENDS ${PELDRA_WINEPREFIX}/peldra-prefix.created)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own sources are compiled as it compiles them, without this
# project's warnings.
foreach(peldra_gtest_target IN ITEMS gtest gtest_main gmock gmock_main)
  set_target_properties(${peldra_gtest_target} PROPERTIES COMPILE_OPTIONS "-w" COMPILE_WARNING_AS_ERROR OFF)
endforeach()
include(GoogleTest)

add_executable(peldra_windows_tests
  tests/platform/windows/utf16_test.cpp
  tests/platform/windows/names_test.cpp
  tests/platform/windows/errors_test.cpp
  tests/platform/windows/command_line_test.cpp
)
target_link_libraries(peldra_windows_tests PRIVATE peldra_windows GTest::gtest_main)
add_dependencies(peldra_windows_tests peldra_wineprefix)
gtest_discover_tests(peldra_windows_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120 LABELS unit)
