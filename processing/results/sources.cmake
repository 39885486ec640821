# What keeps the job's GPS observations in step with its occupations, the
# results of processing runs and the automatic import: one library of its
# parts. Each subfolder with a sources.cmake appends to
# KV_PROCESSING_RESULTS_SOURCES, KV_PROCESSING_RESULTS_LIBS and the test
# lists. tests/ checks what the processing run and its engine rely on from
# these parts (the index, the vector creator, the run's sessions).
set(KV_PROCESSING_RESULTS_SOURCES "")
set(KV_PROCESSING_RESULTS_LIBS kvframework kvhost_platform)
file(GLOB _results_parts LIST_DIRECTORIES true ${CMAKE_CURRENT_LIST_DIR}/*)
foreach(part IN LISTS _results_parts)
  if(IS_DIRECTORY ${part} AND EXISTS ${part}/sources.cmake)
    include(${part}/sources.cmake)
  endif()
endforeach()
list(REMOVE_DUPLICATES KV_PROCESSING_RESULTS_LIBS)

kv_module_code(kvprocessing_results SOURCES ${KV_PROCESSING_RESULTS_SOURCES} LIBS ${KV_PROCESSING_RESULTS_LIBS})
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/occup_index_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/occup_index_engine_share_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/occupation_offset_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/vector_creator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/run_sessions_contract_test.cpp
)
list(APPEND KV_PROCESSING_TEST_LIBS kvprocessing_results kvhost_platform)
