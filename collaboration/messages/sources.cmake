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
)
list(APPEND KV_COLLAB_TEST_LIBS kvcollab_messages)
