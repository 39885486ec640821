# Property-object templates: factories and class objects, property proxies,
# set iterators and property access helpers.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/property_access.cpp
)
list(APPEND KV_FRAMEWORK_LIBS yqcom)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/test_part_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/factory_creation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/value_proxies_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/array_proxies_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/object_proxies_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/set_iterators_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/property_access_test.cpp
)
list(APPEND KV_FRAMEWORK_TEST_LIBS yqcom)
