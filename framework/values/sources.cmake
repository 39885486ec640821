# Typed values.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/binary_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typed_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simple_value.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvobjcore)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/typed_value_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/simple_value_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/byte_readers_test.cpp
)
