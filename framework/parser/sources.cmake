# The callback that file readers report through (its class is shared with
# the framework's filter sessions), and the one that logs their messages.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/parser_log.cpp
)
list(APPEND KV_FRAMEWORK_LIBS yqcom)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/parser_callback_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/parser_log_test.cpp
)
