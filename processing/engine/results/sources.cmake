# Reading a processing run's result file into its job and the project's
# GPS observations.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/log_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_precision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/result_property_writes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processing_result_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/apply_results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processed_positions.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvrxd kvgeo kvframework)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/result_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/apply_results_test.cpp
)
list(APPEND KV_PROCESSING_TEST_LIBS kvhost_platform kvrxd)
