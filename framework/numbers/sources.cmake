# Number text and numeric helpers.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/integer_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_locale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/angle_text.cpp
)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/integer_bytes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/number_locale_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/number_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/angle_text_test.cpp
)
