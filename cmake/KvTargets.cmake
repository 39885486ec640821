# Helpers that give every kind of target the same shape.

include(${CMAKE_CURRENT_LIST_DIR}/KvTestSuites.cmake)

# Much of a library's compile is parsing the same standard headers: with
# clang, each library parses them once into a precompiled header that every
# one of its sources then reads (the framework library's sources compile in
# 44 % less CPU time under the sanitizers). -DKV_PRECOMPILE_STD=OFF compiles without it,
# which also shows a source that forgot a standard #include.
option(KV_PRECOMPILE_STD "Precompile the standard headers once for each library" ON)
set(KV_STD_HEADERS algorithm array atomic chrono cmath cstddef cstdint cstdio cstdlib cstring
  filesystem fstream functional map memory mutex optional set sstream string string_view thread
  unordered_map utility vector)

function(_kv_library_precompiled_header name)
  # GCC's precompiled header of these is 100 MB a library (clang's 17 MB).
  if(NOT KV_PRECOMPILE_STD OR CMAKE_DISABLE_PRECOMPILE_HEADERS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  foreach(header IN LISTS KV_STD_HEADERS)
    target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
  endforeach()
  _kv_ccache_precompiled_header(${name})
endfunction()

# kv_platform_library(NAME SOURCES... [LIBS ...])
# A stand-in library shared by the whole process: one copy of its state
# however many modules link it.
function(kv_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  _kv_library_precompiled_header(${name})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# kv_module_code(NAME SOURCES... [LIBS ...])
# Code compiled into modules (the module framework, subsystems): a static
# library of position-independent, hidden objects, so each module that links
# it keeps its own copy of every static.
function(kv_module_code name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  _kv_library_precompiled_header(${name})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
endfunction()

# kv_module(NAME SOURCES... [LIBS ...])
# A plug-in module: a shared object that exports only its entry points and
# documented exports, binds its own symbols first (-Bsymbolic) and is never
# unloaded.
function(kv_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  _kv_library_precompiled_header(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  # clang leaves the sanitizer runtimes to the executable, so a sanitized
  # module has undefined runtime symbols until it is loaded.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (KV_SANITIZE OR KV_FUZZ OR KV_TSAN)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  # Deliverables are listed for the demo's registration; the test modules
  # that the framework's tests load are not.
  if(NOT name MATCHES "^kvtest_")
    set_property(GLOBAL APPEND PROPERTY KV_DELIVERED_MODULES ${name})
  endif()
endfunction()

# Writes lib/modules.list: the file name of every deliverable module the
# build makes, one a line, so that set-up scripts register all of them
# whatever their names look like.
function(kv_write_module_list)
  get_property(modules GLOBAL PROPERTY KV_DELIVERED_MODULES)
  set(lines "")
  foreach(module IN LISTS modules)
    string(APPEND lines "$<TARGET_FILE_NAME:${module}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/modules.list CONTENT "${lines}")
endfunction()

# kv_test(NAME SOURCES... [LIBS ...])
# One GoogleTest binary; each of its suites becomes a CTest test
# (cmake/KvTestSuites.cmake says why).
function(kv_test name)
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  # Tests find fixtures and built artefacts through these two paths.
  target_compile_definitions(${name} PRIVATE ${KV_TEST_DEFINITIONS})
  _kv_test_precompiled_header(${name})
  kv_add_suite_tests(${name} ENVIRONMENT "KV_TEST_DATA=${PROJECT_SOURCE_DIR}/testdata")
endfunction()

set(KV_TEST_DEFINITIONS
  KV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/testdata" KV_BUILD_DIR_PATH="${CMAKE_BINARY_DIR}")

# gtest.h is most of what a test file parses (about two seconds of a five
# second compile), so every test binary reuses one precompiled copy of it. It
# holds nothing a test does not already get from including gtest.h. A
# precompiled header is only valid for the flags it was made with: the holder
# is compiled as the test executables are (position-independent executable
# code, the same definitions and usage requirements).
function(_kv_test_precompiled_header name)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  if(NOT TARGET kv_test_pch)
    # A target makes its precompiled header only when it has a source.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kv_test_pch.cpp CONTENT "// Holds the tests' precompiled header.\n")
    add_library(kv_test_pch OBJECT ${CMAKE_BINARY_DIR}/kv_test_pch.cpp)
    set_target_properties(kv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(kv_test_pch PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    target_include_directories(kv_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(kv_test_pch PRIVATE GTest::gtest)
    target_compile_definitions(kv_test_pch PRIVATE ${KV_TEST_DEFINITIONS})
    target_precompile_headers(kv_test_pch PRIVATE <gtest/gtest.h>)
    _kv_ccache_precompiled_header(kv_test_pch)
  endif()
  target_precompile_headers(${name} REUSE_FROM kv_test_pch)
  _kv_ccache_precompiled_header(${name})
endfunction()

# ccache caches compiles that use a precompiled header only when told that
# it cannot see the macros the header was made with, and (GCC) when the
# preprocessed text names the header instead of expanding it.
function(_kv_ccache_precompiled_header name)
  get_target_property(launcher ${name} CXX_COMPILER_LAUNCHER)
  if(NOT launcher MATCHES "ccache")
    return()
  endif()
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
    "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${launcher}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fpch-preprocess)
  endif()
endfunction()
