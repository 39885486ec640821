# Helpers that give every kind of target the same shape.

# kv_platform_library(NAME SOURCES... [LIBS ...])
# A stand-in library shared by the whole process: one copy of its state
# however many modules link it.
function(kv_platform_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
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
  set_target_properties(${name} PROPERTIES
    PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  # clang leaves the sanitizer runtimes to the executable, so a sanitized
  # module has undefined runtime symbols until it is loaded.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (KV_SANITIZE OR KV_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(ARG_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# kv_test(NAME SOURCES... [LIBS ...])
# One GoogleTest binary; each of its tests becomes a CTest test.
function(kv_test name)
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests find fixtures and built artefacts through these two paths.
  target_compile_definitions(${name} PRIVATE
    KV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/testdata" KV_BUILD_DIR_PATH="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KV_TEST_DATA=${PROJECT_SOURCE_DIR}/testdata")
endfunction()
