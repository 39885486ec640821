# The DOP computation of a processing run over the common epochs of two
# occupations, read through an epoch cache; judged by numpy reading the
# same RINEX files.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/epoch_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/epoch_pair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/count_dops_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_dops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dop_inputs.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/imported_occupations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/python_judge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/dop_run_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/count_dops_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/dops_judged_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/dops_at_slot_boundaries_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/common_epochs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/epoch_cache_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_COMMON_EPOCHS_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/common_epochs_judge.py"
  KV_DOPS_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/dops_judge.py")
