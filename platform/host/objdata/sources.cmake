# ObjData: what the host's data exchange shares with the modules' filters.
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/option_names.cpp
)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/option_names_test.cpp
)
