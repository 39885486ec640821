# The task texts of the processing sessions and their copies in the run
# folder.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/task_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/l1_offsets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/task_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_filter_task.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvprocess kvobjcore kvhost_platform)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/task_judge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/task_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/task_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/raw_filter_task_test.cpp
)
# The task texts are judged by Python's configparser as an outside reader.
list(APPEND KV_PROCESSING_TEST_DEFINITIONS
  KV_TASK_JUDGE="${CMAKE_CURRENT_LIST_DIR}/tests/task_judge.py")
