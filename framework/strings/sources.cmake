# Resource strings and text helpers.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/module_string.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resstring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/int_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wide_text.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvobjcore kvcom)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/module_strings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/text_helpers_test.cpp
)
