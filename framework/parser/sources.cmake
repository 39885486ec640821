# The callback that file readers report through (its class is shared with
# the framework's filter sessions).
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/parser_callback_test.cpp
)
