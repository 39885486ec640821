# The positions of kinematic event epochs, fitted from the solved epochs
# around them, and the matrix and polynomial helpers of the fits; numpy
# judges them from outside.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polynomial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_positions.cpp
)
list(APPEND KV_PROCESSING_RESULTS_LIBS kvgeo)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/numeric_judge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/matrix_polynomial_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/helpers_numpy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/event_positions_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_NUMERIC_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/numeric_judge.py")
