# The processing run's undo actions and the memory streams of their
# snapshots.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/block_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/istream_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processing_undo_action.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS yqcom)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/mem_block_stream_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/istream_adapter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/processing_undo_action_test.cpp
)
list(APPEND KV_PROCESSING_TEST_LIBS kvhost_platform)
