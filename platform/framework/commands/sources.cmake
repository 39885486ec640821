# Commands, engines, import and export filters with their sessions, object
# filters, selection sources, module information, property storages and
# object handles.
list(APPEND YQCOM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prop_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selection_source.cpp
)
list(APPEND YQCOM_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/command_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/file_filters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/object_handles_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/selection_source_test.cpp
)
