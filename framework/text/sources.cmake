# Natural text order and the rectangle value.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/natural_compare.cpp
)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/natural_compare_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rect_value_test.cpp
)
