# The processing run: the group session of one execution of the engine.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/run_parameters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processing_group_session.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvhost_platform kvshell)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/run_parameters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/run_test_sessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/run_setup_test.cpp
)
