# Paths, files and folders, name masks, file-dialog filters.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/str_rchr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_match.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compact_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_and_folders.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvshell kvui kvobjcore kvtext)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/str_rchr_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/path_parts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/text_match_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/file_filters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/files_and_folders_test.cpp
)
