# The remote server: its command and agent, the server connection window of
# each server job with its user table, chat relay and change-file import,
# the Send To shortcut and the request KVSendTo hands the window.
kv_module_code(kvcollab_server SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/granted_users.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_moves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/change_file_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/send_to_shortcut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copydata_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_server_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_server_engine.cpp
  LIBS kvcollab_users kvcollab_messages kvcollab_client kvtransport_connection kvexchangexml_import
       kvexchangexml_export kvframework yqcom kvobjcore kvhost_platform kvui kvshell
)

list(APPEND KV_COLLAB_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_server_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/change_file_import_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/send_files_request_test.cpp
)
# The server's tests open real jobs of the project module.
function(_kvcollab_server_test_modules)
  if(TARGET collaboration_tests AND TARGET KVProject)
    add_dependencies(collaboration_tests KVProject)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvcollab_server_test_modules)
list(APPEND KV_COLLAB_TEST_LIBS kvcollab_server)
