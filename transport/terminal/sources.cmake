# The SIP terminal: socket pool, terminal loop, transactions and dialogs,
# and the application requests carried in message bodies.
kv_module_code(kvtransport_terminal SOURCES
  terminal/socket_pool.cpp
  terminal/terminal.cpp
  terminal/terminal_tables.cpp
  terminal/datagram_turns.cpp
  terminal/dialog.cpp
  terminal/transaction.cpp
  terminal/request_turns.cpp
  terminal/login_ack.cpp
  terminal/given_up.cpp
  terminal/method_body.cpp
  terminal/file_offers.cpp
  terminal/chat_pace.cpp
  terminal/kept_logins.cpp
  terminal/kept_answers.cpp
  terminal/usual_addresses_file.cpp
  terminal/user_ends.cpp
  LIBS kvtransport_message kvtransport_files kvui kvfilereplace
)
list(APPEND KV_TRANSPORT_TESTS
  terminal/tests/method_body_test.cpp
  terminal/tests/socket_pool_test.cpp
  terminal/tests/terminal_login_test.cpp
  terminal/tests/terminal_chat_test.cpp
  terminal/tests/terminal_timers_test.cpp
  terminal/tests/terminal_tables_test.cpp
  terminal/tests/terminal_lock_test.cpp
  terminal/tests/hostile_peer_test.cpp
  terminal/tests/notify_detach_test.cpp
  terminal/tests/refused_logins_test.cpp
  terminal/tests/login_ack_test.cpp
  terminal/tests/request_turns_test.cpp
)
list(APPEND KV_TRANSPORT_TEST_LIBS kvtransport_terminal)
