# The chat model: message users and messages, the history store, the
# history list and view.
kv_module_code(kvcollab_messages SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/msg_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_store.cpp
  LIBS kvcollab_users kvframework kvpropdlg yqcom kvobjcore kvstorage kvhost_platform
)
list(APPEND KV_COLLAB_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/message_users_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/history_store_test.cpp
)
list(APPEND KV_COLLAB_TEST_LIBS kvcollab_messages)
# The history store's tests run its independent reader from this folder;
# the test binary is defined after every part's list.
function(_kvcollab_messages_test_definitions)
  if(TARGET collaboration_tests)
    target_compile_definitions(collaboration_tests PRIVATE
      KV_MESSAGES_TEST_DIR="${PROJECT_SOURCE_DIR}/collaboration/messages/tests")
  endif()
endfunction()
cmake_language(DEFER CALL _kvcollab_messages_test_definitions)
