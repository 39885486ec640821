# Helpers that give every kind of target the same shape.

include(${CMAKE_CURRENT_LIST_DIR}/KvTestSuites.cmake)

# Much of a library's compile is parsing the same standard headers: with
# clang, they are precompiled once and every library reads that copy (the
# framework library's sources compile in 44 % less CPU time under the
# sanitizers). A precompiled header is only valid for the flags it was made
# with, so there is one copy for each set of flags: libraries of default
# visibility, libraries of hidden visibility (module code and modules); one
# whose linked packages add flags of their own (GTK's -pthread) makes its
# own. One copy each, not one per library: most libraries compile in one or
# two unity batches, and making the header costs about as much as a batch.
# GCC's copy (100 MB) saved less user time in the deliverables' build than
# its loading cost in system time. -DKV_PRECOMPILE_STD=OFF compiles without
# it, which also shows a source that forgot a standard #include.
option(KV_PRECOMPILE_STD "Precompile the standard headers once for each set of library flags" ON)
set(KV_STD_HEADERS algorithm array atomic chrono cmath cstddef cstdint cstdio cstdlib cstring
  filesystem fstream functional map memory mutex optional set sstream string string_view thread
  unordered_map utility vector)

# kv_precompile_std(NAME): NAME (a library) reads the precompiled standard
# headers: the copy that fits its flags, chosen at the end of its folder, when
# everything it links is known and in sight.
function(kv_precompile_std name)
  if(NOT KV_PRECOMPILE_STD OR CMAKE_DISABLE_PRECOMPILE_HEADERS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  # A deferred call reads its arguments' variables when it runs: pass the name.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _kv_choose_std_pch [[${name}]])")
endfunction()

function(_kv_choose_std_pch name)
  _kv_std_pch_flavour(${name} flavour)
  get_target_property(linked ${name} LINK_LIBRARIES)
  _kv_linked_compile_options("${linked}" linked_options)
  get_target_property(passed ${name} INTERFACE_LINK_LIBRARIES)
  _kv_linked_compile_options("${passed}" passed_options)
  set_target_properties(${name} PROPERTIES KV_PASSED_COMPILE_OPTIONS "${passed_options}")
  get_target_property(own_options ${name} COMPILE_OPTIONS)
  if(NOT flavour OR linked_options OR NOT "${own_options}" STREQUAL "${KV_TOP_COMPILE_OPTIONS}")
    _kv_precompile_std_headers(${name})
  else()
    target_precompile_headers(${name} REUSE_FROM kv_std_pch_${flavour})
  endif()
  _kv_ccache_precompiled_header(${name})
endfunction()

function(_kv_precompile_std_headers name)
  foreach(header IN LISTS KV_STD_HEADERS)
    target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
  endforeach()
endfunction()

# The flags a precompiled header depends on that differ between libraries;
# empty for a kind of target that has no shared copy.
function(_kv_std_pch_flavour name out)
  get_target_property(type ${name} TYPE)
  get_target_property(pic ${name} POSITION_INDEPENDENT_CODE)
  get_target_property(visibility ${name} CXX_VISIBILITY_PRESET)
  get_target_property(inlines_hidden ${name} VISIBILITY_INLINES_HIDDEN)
  set(${out} "" PARENT_SCOPE)
  if(NOT type MATCHES "^(SHARED|STATIC|MODULE|OBJECT)_LIBRARY$" OR NOT pic)
    return()
  endif()
  if(NOT visibility AND NOT inlines_hidden)
    set(${out} default PARENT_SCOPE)
  elseif(visibility STREQUAL "hidden" AND inlines_hidden)
    set(${out} hidden PARENT_SCOPE)
  endif()
endfunction()

# Compile options that the LIBRARIES bring along (their usage requirements,
# followed through the libraries they pass on). A library of ours whose copy
# was chosen already says what it passes on; a package target made in another
# folder is out of sight and counts as bringing options.
function(_kv_linked_compile_options libraries out)
  set(queue ${libraries})
  set(seen "")
  set(found "")
  while(queue)
    list(POP_FRONT queue library)
    if(library IN_LIST seen OR library MATCHES "^\\$<")
      continue()
    endif()
    list(APPEND seen ${library})
    if(NOT TARGET ${library})
      if(library MATCHES "::")
        list(APPEND found "unseen ${library}")
      endif()
      continue()
    endif()
    get_target_property(passed ${library} KV_PASSED_COMPILE_OPTIONS)
    if(NOT passed STREQUAL "passed-NOTFOUND")
      list(APPEND found ${passed})
      continue()
    endif()
    get_target_property(options ${library} INTERFACE_COMPILE_OPTIONS)
    if(options)
      list(APPEND found ${options})
    endif()
    get_target_property(passed_on ${library} INTERFACE_LINK_LIBRARIES)
    if(passed_on)
      list(APPEND queue ${passed_on})
    endif()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# kv_platform_library(NAME SOURCES... [LIBS ...] [PUBLIC_HEADER PATH])
# A stand-in library shared by the whole process: one copy of its state
# however many modules link it. A library that outside programs build
# against names its header (a path under the source folder), which is
# installed with it.
function(kv_platform_library name)
  cmake_parse_arguments(ARG "" "PUBLIC_HEADER" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  kv_precompile_std(${name})
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  endif()
  if(ARG_PUBLIC_HEADER)
    kv_install_public_library(${name} ${ARG_PUBLIC_HEADER})
  else()
    kv_install_shared_library(${name})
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
  kv_precompile_std(${name})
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
  kv_precompile_std(${name})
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
    kv_install_shared_library(${name})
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

# Targets that only make the precompiled header of one flavour, compiled
# with the flags of the libraries that read it, and built only for them.
set(KV_TOP_COMPILE_OPTIONS "")
get_directory_property(KV_TOP_COMPILE_OPTIONS COMPILE_OPTIONS)
if(KV_PRECOMPILE_STD AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  foreach(flavour default hidden)
    set(holder kv_std_pch_${flavour})
    # A target makes its precompiled header only when it has a source.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${holder}.cpp
      CONTENT "// Holds the precompiled standard headers of the ${flavour}-visibility libraries.\n")
    add_library(${holder} OBJECT EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/${holder}.cpp)
    set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    if(flavour STREQUAL "hidden")
      set_target_properties(${holder} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    _kv_precompile_std_headers(${holder})
    _kv_ccache_precompiled_header(${holder})
  endforeach()
endif()
