# The insert functions of the host's object libraries, which a project's
# merge calls to move an inserted job's objects in.
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/insert_functions.cpp
)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/insert_functions_test.cpp
)
