# The common epochs of two occupations, read through an epoch cache for the
# DOP computation; judged by numpy reading the same RINEX files.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/epoch_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/epoch_pair.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/imported_occupations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/common_epochs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/epoch_cache_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_COMMON_EPOCHS_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/common_epochs_judge.py")
