# The connection base: the terminal's owner on the user-interface side, its
# user table and message queues, and the bridge of terminal events to the
# user-interface thread.
kv_module_code(kvtransport_connection SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/chat_intake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inter_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_not_offered.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sent_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sync_window.cpp
  LIBS kvtransport_terminal kvtransport_files kvui kvcom
)

list(APPEND KV_TRANSPORT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/sync_bridge_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/chat_intake_cases_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/connection_pair_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/outside_client_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/small_datagrams_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sent_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/server_transfers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/stopped_terminal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/user_ends_test.cpp
)
list(APPEND KV_TRANSPORT_TEST_LIBS kvtransport_connection)
