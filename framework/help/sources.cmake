# Context help: help files, showing topics and popups, the help messages.
list(APPEND KV_FRAMEWORK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/help_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help_messages.cpp
)
list(APPEND KV_FRAMEWORK_LIBS kvshell kvui kvobjcore)
list(APPEND KV_FRAMEWORK_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/help_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/help_display_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/help_messages_test.cpp
)
