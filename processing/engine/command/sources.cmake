# The processing engine: the command, engine and options object of the
# processing module.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/job_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processing_engine.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvhost_platform kvui)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/command_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/module_strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/processing_engine_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/module_resources_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/processing_end_to_end_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/kinematic_end_to_end_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sample_cuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/residuals_run_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/fan_without_raw_data_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rtk_run_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS KV_PROCESSING_MODULE_RES="${PROJECT_SOURCE_DIR}/modules/processing/res")
