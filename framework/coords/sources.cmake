# Coordinate helpers: systems and units by name, an object's coordinates in
# a wanted system, position covariances.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/coordinate_helpers.cpp
)
list(APPEND KV_FRAMEWORK_LIBS yqcom kvgeo)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/coord_fakes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/systems_by_name_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/coordinate_routing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/covariance_test.cpp
)
