# The file data channel: the file port's line protocol and login, the
# transfers that send and receive files over TCP, and the FileTmp folder.
kv_module_code(kvtransport_files SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/file_channel_seams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_login.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_port_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_port_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_port_places.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_tmp_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/received_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/receive_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tcp_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_guid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/user_transfers.cpp
  LIBS kvtransport_message
)

list(APPEND KV_TRANSPORT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/file_login_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/file_port_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/file_port_places_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/file_transfer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/line_parser_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sha256.cpp
)
list(APPEND KV_TRANSPORT_TEST_LIBS kvtransport_files)

if(KV_FUZZ)
  # The login needs only its parser and the message model's MD5 and random
  # source, so the fuzzer is built from those alone.
  add_executable(fuzz_file_login
    ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_file_login.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_login.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/received_parts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transfer_guid.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/message/md5.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/message/random_tokens.cpp
  )
  target_include_directories(fuzz_file_login PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(fuzz_file_login PRIVATE -fsanitize=fuzzer)
endif()
