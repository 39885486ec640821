# The automatic import: its options file and settings page. The page is a
# browser window; its tests run under xvfb-run in a binary of their own
# (tests/CMakeLists.txt). What needs no browser is tested in
# processing_tests.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/autoimport_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/html_view_element.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_page.cpp
)
list(APPEND KV_PROCESSING_RESULTS_LIBS kvwebview kvxml kvdlg)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/autoimport_options_test.cpp
)
if(KV_BUILD_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/autoimport_tests)
endif()

# Any bytes as the options file and as the settings a page hands back
# (KV_FUZZ=ON, clang).
if(KV_FUZZ)
  add_executable(fuzz_autoimport_options ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_autoimport_options.cpp)
  target_include_directories(fuzz_autoimport_options PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_autoimport_options PRIVATE kvprocessing_results kvhost_platform)
  target_link_options(fuzz_autoimport_options PRIVATE -fsanitize=fuzzer)
endif()
