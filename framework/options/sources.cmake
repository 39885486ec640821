# Settings read from the host's options store with defaults.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/option_readers.cpp
)
list(APPEND KV_FRAMEWORK_LIBS yqcom kvobjcore)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/option_readers_test.cpp
)
