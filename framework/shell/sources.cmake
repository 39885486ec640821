# Shell items and id lists, shortcuts, shell paths and dragged files.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/item_id_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dropped_files.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvshell kvcom)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/item_id_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/shell_item_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/shell_item_icon_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/shell_paths_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/dropped_files_test.cpp
)
