# Values of the registry library's key files: typed readers with defaults.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/key_value_readers.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvregkeys)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/key_value_readers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/object_keys_test.cpp
)
list(APPEND KV_FRAMEWORK_TEST_LIBS kvregkeys)
