# The processing job of a run and its preparation from the project's GPS
# observations.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/processing_option_ids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_modes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_epoch_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wgs84_distance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rtk_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_collection.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvprocessing_results kvframework)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/job_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/job_preparation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/rtk_jobs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/job_parts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/options_reading_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/raw_epoch_default_reader_test.cpp
)
list(APPEND KV_PROCESSING_TEST_LIBS kvhost_platform)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS KV_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
