# The insert functions of the host's object libraries, which a project's
# merge calls to move an inserted job's objects in, and the CAD library's
# turning of strings into lines, which a project calls once it is read.
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/insert_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strings_to_lines.cpp
)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/insert_functions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/strings_to_lines_test.cpp
)
