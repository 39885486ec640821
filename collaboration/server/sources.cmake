# The remote server: its command and agent, the server connection window of
# each server job with its user table, chat relay and change-file import,
# the Send To shortcut and the request KVSendTo hands the window.
# The request KVSendTo hands a server window: shared by the window, the
# program and the fuzz target.
kv_module_code(kvcollab_sendfiles_request SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/copydata_request.cpp
  LIBS kvcom
)

kv_module_code(kvcollab_server SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/granted_users.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minute_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_bounds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/relayed_message_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_moves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/change_file_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/send_to_shortcut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_server_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_server_engine.cpp
  LIBS kvcollab_sendfiles_request kvcollab_users kvcollab_messages kvcollab_client kvtransport_connection kvexchangexml_import
       kvexchangexml_export kvframework yqcom kvobjcore kvhost_platform kvui kvshell
)

list(APPEND KV_COLLAB_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_server_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/change_file_import_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/send_files_request_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/outside_peer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/set_aside_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/received_files_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/history_kept_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/history_damage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/history_bounds_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/stop_chat_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/chat_intake_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/sending_dialog_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/server_command_test.cpp
)
# The server's tests open real jobs of the project module.
function(_kvcollab_server_test_modules)
  if(TARGET collaboration_tests AND TARGET KVProject)
    add_dependencies(collaboration_tests KVProject)
  endif()
  if(TARGET collaboration_tests)
    target_compile_definitions(collaboration_tests PRIVATE
      KV_SIP_PEER_SCRIPT="${PROJECT_SOURCE_DIR}/tools/sip-peer/sip_peer.py"
      KV_HISTORY_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata/history")
  endif()
  if(TARGET collaboration_tests AND TARGET KVSendTo)
    add_dependencies(collaboration_tests KVSendTo)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvcollab_server_test_modules)
list(APPEND KV_COLLAB_TEST_LIBS kvcollab_server)

# Any bytes as the WM_COPYDATA request of a send-files call (KV_FUZZ=ON,
# clang).
if(KV_FUZZ)
  add_executable(fuzz_copydata ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_copydata.cpp)
  target_include_directories(fuzz_copydata PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_copydata PRIVATE kvcollab_sendfiles_request)
  target_link_options(fuzz_copydata PRIVATE -fsanitize=fuzzer)
endif()
