# The worker-thread base.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/worker_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_engine_session.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvobjcore yqcom)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/worker_thread_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/engine_session_thread_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/group_engine_session_test.cpp
)
