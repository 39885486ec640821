# The remote client: its command and options, the client connection window
# of each project, the connection lookups shared with the remote server, and
# the change writer (built, switched off).
kv_module_code(kvcollab_client SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/remote_connections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_client_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_client_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_client_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/change_writer.cpp
  LIBS kvcollab_users kvcollab_messages kvtransport_connection kvexchangexml_export kvframework yqcom kvpropdlg kvobjcore
       kvhost_platform kvui
)

list(APPEND KV_COLLAB_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_connections_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_client_chat_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/change_writer_test.cpp
)
list(APPEND KV_COLLAB_TEST_LIBS kvcollab_client)
