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
)
list(APPEND KV_COLLAB_TEST_LIBS kvcollab_server)
