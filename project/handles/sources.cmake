# The project's source-handle map and events-mask map, their undo actions
# and the codecs of their two streams in the job file.
kv_module_code(kvproject_handles SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src_handle_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events_mask_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo_action_templates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_streams.cpp
  LIBS yqcom kvcom)
list(APPEND KV_PROJECT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/handles_test_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/src_handle_map_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/events_mask_map_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_streams_test.cpp)
list(APPEND KV_PROJECT_TEST_LIBS kvproject_handles kvhost_platform)
