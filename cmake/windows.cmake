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
# GCC 12 warns of overlapping copies inside std::string's inlined code at
# -O3 where none can happen, a false positive of GCC 12; its other
# warnings stay.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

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

# Windows programs of the build run under wine, in a prefix of the build
# folder's own: the one that asks libutf8proc for -a's answers when the
# program is built, and the tests.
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
  COMMENT "Making the wine prefix the build's Windows programs run in"
  VERBATIM)
add_custom_target(peldra_wineprefix DEPENDS ${PELDRA_WINEPREFIX}/peldra-prefix.created)

# The Win32 layer beneath the platform's interfaces, and the program on it.
add_library(peldra_windows STATIC
  platform/windows/errors.cpp
  platform/windows/command_line.cpp
  platform/windows/win32_file.cpp
  platform/windows/win32_console.cpp
  platform/windows/win32_standard.cpp
)
target_link_libraries(peldra_windows PUBLIC peldra_windows_rules)

add_library(peldra_core STATIC ${PELDRA_PORTABLE_SOURCES}
  platform/windows/locale.cpp
  platform/windows/file.cpp
  platform/windows/find_name.cpp
  platform/windows/screen_driver.cpp
  platform/windows/process.cpp
)
target_include_directories(peldra_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(peldra_core PUBLIC peldra_windows peldra_utf8proc)
# What -a gives for each character, asked of libutf8proc and the project's
# tables when the program is built, as on Linux: the asking program is
# built for Windows too, with the same version of the library, and run
# under wine.
set(peldra_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_executable(peldra_make_ascii_spellings format/make_ascii_spellings.cpp format/ascii_spelling.cpp)
target_compile_definitions(peldra_make_ascii_spellings PRIVATE PELDRA_ASCII_FROM_LIBRARY)
target_include_directories(peldra_make_ascii_spellings PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(peldra_make_ascii_spellings PRIVATE peldra_utf8proc)
add_custom_command(OUTPUT ${peldra_generated}/ascii_spellings.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${peldra_generated}
  COMMAND peldra_make_ascii_spellings ${peldra_generated}/ascii_spellings.inc
  DEPENDS peldra_make_ascii_spellings ${PELDRA_WINEPREFIX}/peldra-prefix.created
  COMMENT "Asking libutf8proc what -a gives for each character, under wine"
  VERBATIM)
target_sources(peldra_core PRIVATE ${peldra_generated}/ascii_spellings.inc)

add_executable(peldra main.cpp)
target_link_libraries(peldra PRIVATE peldra_core)

# `cpack -G ZIP` in the build folder: peldra-<version>-win64.zip with
# peldra.exe, the README and the licence texts of what its static link holds.
install(TARGETS peldra RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES packaging/windows-licences.txt DESTINATION licences RENAME README.txt)
install(FILES ${PELDRA_WINDOWS_DEPS}/utf8proc-LICENSE.md DESTINATION licences RENAME libutf8proc.md)
# The MinGW-w64 runtime and its threads library; GCC's runtime libraries
# (libstdc++, libgcc) with the runtime library exception.
foreach(peldra_licence IN ITEMS mingw-w64-x86-64-dev gcc-mingw-w64-base)
  if(NOT EXISTS /usr/share/doc/${peldra_licence}/copyright)
    message(FATAL_ERROR "/usr/share/doc/${peldra_licence}/copyright is missing: the ZIP needs its licence")
  endif()
  install(FILES /usr/share/doc/${peldra_licence}/copyright DESTINATION licences RENAME ${peldra_licence}.txt)
endforeach()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME peldra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME peldra-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(NOT DEFINED BUILD_TESTING AND NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(STATUS "GoogleTest's sources are not in /usr/src/googletest: building the program without its tests")
  set(BUILD_TESTING OFF)
endif()
include(CTest)
if(NOT BUILD_TESTING)
  return()
endif()

# Every test that runs a Windows program runs with the prefix's server up;
# it ends by itself 30 s after the last one.
add_test(NAME windows_wineserver_start COMMAND ${PELDRA_WINE_RUN} --start-server)
set_tests_properties(windows_wineserver_start PROPERTIES FIXTURES_SETUP wine)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own sources are compiled as it compiles them, without this
# project's warnings.
foreach(peldra_gtest_target IN ITEMS gtest gtest_main gmock gmock_main)
  set_target_properties(${peldra_gtest_target} PROPERTIES COMPILE_OPTIONS "-w" COMPILE_WARNING_AS_ERROR OFF)
endforeach()
include(GoogleTest)

# The unit tests of the code every system builds, and those of the Win32
# layer.
include(tests/sources.cmake)
add_executable(peldra_windows_tests ${PELDRA_PORTABLE_TESTS}
  tests/platform/windows/errors_test.cpp
  tests/platform/windows/command_line_test.cpp
  tests/platform/windows/win32_file_test.cpp
)
target_include_directories(peldra_windows_tests PRIVATE ${PROJECT_SOURCE_DIR})
# A POSIX path: wine reads it on the drive of the current directory, the
# root's.
target_compile_definitions(peldra_windows_tests PRIVATE
                           PELDRA_ICONV_ANSWERS="${PROJECT_SOURCE_DIR}/tests/format/iconv-ascii.txt")
target_link_libraries(peldra_windows_tests PRIVATE peldra_core GTest::gtest_main)
add_dependencies(peldra_windows_tests peldra_wineprefix)
gtest_discover_tests(peldra_windows_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120 LABELS unit FIXTURES_REQUIRED wine)

# peldra.exe needs no DLL but those every Windows has.
add_test(NAME windows_static_link
         COMMAND sh -c "\"$0\" -p \"$1\" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u > imports.txt &&
                        cat imports.txt && ! grep -v -i -x -e kernel32.dll -e msvcrt.dll -e shell32.dll imports.txt"
                 ${CMAKE_OBJDUMP} $<TARGET_FILE:peldra>)
set_tests_properties(windows_static_link PROPERTIES LABELS unit)

# End-to-end: peldra.exe under wine, driven from tests/windows/e2e.py, one
# test per case; the terminal cases in tmux.
find_program(PELDRA_PYTHON python3 REQUIRED)
add_executable(windows_helper tests/windows/windows_helper.cpp)
target_link_libraries(windows_helper PRIVATE peldra_windows)
target_link_options(windows_helper PRIVATE -municode)
add_dependencies(windows_helper peldra_wineprefix)
set(peldra_e2e ${PROJECT_SOURCE_DIR}/tests/windows/e2e.py)
# The console layer itself, in tmux: the same screen with sequences and
# with the console's own calls.
foreach(peldra_way IN ITEMS sequences api)
  add_test(NAME windows_console.draw_with_${peldra_way}
           COMMAND ${PELDRA_PYTHON} ${peldra_e2e} --run ${PELDRA_WINE_RUN} --helper $<TARGET_FILE:windows_helper>
                   console_draws_with_${peldra_way})
  set_tests_properties(windows_console.draw_with_${peldra_way} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e
                       FIXTURES_REQUIRED wine)
endforeach()

if(TARGET peldra)
  set(PELDRA_LINUX_BINARY "" CACHE FILEPATH "The Linux build's peldra, which peldra.exe is held against")
  set(peldra_e2e_options --run ${PELDRA_WINE_RUN} --exe $<TARGET_FILE:peldra> --helper $<TARGET_FILE:windows_helper>
                         --prefix ${PELDRA_WINEPREFIX})
  if(PELDRA_LINUX_BINARY)
    list(APPEND peldra_e2e_options --linux ${PELDRA_LINUX_BINARY})
  endif()
  execute_process(COMMAND ${PELDRA_PYTHON} ${peldra_e2e} --list OUTPUT_VARIABLE peldra_e2e_cases
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${peldra_e2e})
  string(REPLACE "\n" ";" peldra_e2e_cases "${peldra_e2e_cases}")
  list(REMOVE_ITEM peldra_e2e_cases same_bytes_as_linux console_draws_with_sequences console_draws_with_api)
  foreach(peldra_case IN LISTS peldra_e2e_cases)
    add_test(NAME windows_e2e.${peldra_case} COMMAND ${PELDRA_PYTHON} ${peldra_e2e} ${peldra_e2e_options} ${peldra_case})
    set_tests_properties(windows_e2e.${peldra_case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e
                         FIXTURES_REQUIRED wine)
  endforeach()
  # Each case has a folder of its own, but the prefix's dosdevices links are
  # shared: one serial case at a time changes them.
  set_tests_properties(windows_e2e.com_port windows_e2e.com_port_by_old_name PROPERTIES RESOURCE_LOCK wine_dosdevices)

  # The same bytes as the Linux build (-DPELDRA_LINUX_BINARY=its peldra):
  # the tests' inputs (the fuzz corpus, the example, the table that the
  # test of -a holds it against) in one test, and each
  # of the benchmark's sources, made by bench/make-sources at test time, in
  # one of its own.
  if(PELDRA_LINUX_BINARY)
    set(peldra_inputs ${CMAKE_BINARY_DIR}/identity/inputs)
    set(peldra_bench_sources ${CMAKE_BINARY_DIR}/identity/bench)
    add_test(NAME windows_identity.inputs
      COMMAND sh -c "rm -rf \"$0\" && mkdir -p \"$0\" && cp \"$1\"/* \"$2\" \"$3\" \"$0\"/ && shift 3 && exec \"$@\""
              ${peldra_inputs} ${PROJECT_SOURCE_DIR}/fuzz/corpus ${PROJECT_SOURCE_DIR}/examples/notes.txt
              ${PROJECT_SOURCE_DIR}/tests/format/iconv-ascii.txt
              ${PELDRA_PYTHON} ${peldra_e2e} ${peldra_e2e_options}
              --sources ${peldra_inputs} same_bytes_as_linux)
    set_tests_properties(windows_identity.inputs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS identity
                         FIXTURES_REQUIRED wine)
    add_test(NAME windows_identity.make_sources
             COMMAND ${PELDRA_PYTHON} ${PROJECT_SOURCE_DIR}/bench/make-sources --missing ${peldra_bench_sources})
    set_tests_properties(windows_identity.make_sources PROPERTIES FIXTURES_SETUP bench_sources TIMEOUT 600
                         LABELS identity)
    foreach(peldra_source IN ITEMS prose-100m prose-1m no-blank-10m exact-31-10m long-words-10m prose-2m
                                   lines-30000 lines-2m prose-utf8-100m prose-twin-100m)
      add_test(NAME windows_identity.${peldra_source}
               COMMAND ${PELDRA_PYTHON} ${peldra_e2e} ${peldra_e2e_options}
                       --sources ${peldra_bench_sources} --only ${peldra_source}.txt same_bytes_as_linux)
      set_tests_properties(windows_identity.${peldra_source} PROPERTIES FIXTURES_REQUIRED "bench_sources;wine"
                           SKIP_RETURN_CODE 77 TIMEOUT 1200 LABELS identity)
    endforeach()
  else()
    message(STATUS "No -DPELDRA_LINUX_BINARY: peldra.exe's destinations are not held against the Linux build's")
  endif()
endif()
