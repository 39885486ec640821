# The occupation filter: its agent and its raw-filter sessions.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/occup_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/occupation_filter_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/occup_filter_session.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvshell kvhost_platform kvrxd)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/occupation_filter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/occupation_filter_import_test.cpp
)
