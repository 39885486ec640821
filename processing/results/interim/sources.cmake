# Stand-ins for the agents and sessions still to come; what only they do is
# tested in tests/ here, their contracts in ../tests/.
list(APPEND KV_PROCESSING_RESULTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vector_creator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_import_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/count_dops_session.cpp
)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/interim_sessions_test.cpp
)
