# Number text and numeric helpers.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/integer_bytes.cpp
)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/integer_bytes_test.cpp
)
