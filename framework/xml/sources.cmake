# XML document helpers over the platform's document model.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/xml_helpers.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvxml kvcom)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/xml_helpers_test.cpp
)
