# The message centre: its command and view, the chat session dialog with
# its elements, and the send-files and sending dialogs.
kv_module_code(kvcollab_centre SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/centre_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_elements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chat_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tab_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_center.cpp
  LIBS kvcollab_messages kvcollab_client kvtransport_connection kvcollab_users kvframework kvpropdlg yqcom kvobjcore kvhost_platform kvui
       kvgdi kvshell
)
list(APPEND KV_COLLAB_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/chat_elements_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/message_dialogs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/message_center_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/shared_session_dialog_test.cpp
)
list(APPEND KV_COLLAB_TEST_LIBS kvcollab_centre)
# The elements made directly in the tests show the module's strings and
# pictures: the test binary carries the module's resources too.
function(_kvcollab_centre_test_resources)
  if(TARGET collaboration_tests)
    kv_module_resources(collaboration_tests ${PROJECT_SOURCE_DIR}/modules/VumoData/res)
  endif()
endfunction()
cmake_language(DEFER CALL _kvcollab_centre_test_resources)
