# What the sessions share to run outside engines one at a time: the engine
# turn, and the processing core's control window with the Execute of the
# sessions that run the core.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_turn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_execute.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvproccore kvui)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/sample_project.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/direct_tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/engine_turn_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/control_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/fake_tools_test.cpp
)
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_FAKE_TOOLS_DIR="${PROJECT_SOURCE_DIR}/testdata/fake_rnx2rtkp")
