# Satellite positions on a 128 s grid from the broadcast and precise
# ephemerides of an occupation's raw data; judged by RTKLIB's orbits and
# numpy references of the same schemes.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/broadcast_orbits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orbit_fills.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sat_position_store.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/orbit_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/position_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/orbits_judged_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_ORBIT_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/orbit_judge.py"
  KV_PRECISE_CUBIC_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/precise_cubic_judge.py"
  KV_GLONASS_SCHEME_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/glonass_scheme_judge.py"
  KV_ORBIT_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/tests/data")
include(${CMAKE_CURRENT_LIST_DIR}/fuzz/sources.cmake)
