# The chat model: message users and messages, the history store, the
# history list and view.
kv_module_code(kvcollab_messages SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/msg_user.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/not_sent_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msg_find_dlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_list_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_view.cpp
  LIBS kvcollab_users kvframework kvpropdlg kvdlg yqcom kvobjcore kvstorage kvfilereplace kvhost_platform kvshell
)
list(APPEND KV_COLLAB_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/message_users_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/history_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/history_view_test.cpp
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

# fuzz_history_store CORPUS: any bytes as the message history store, read
# through the built VumoData module (KV_FUZZ=ON, clang).
if(KV_FUZZ)
  add_executable(fuzz_history_store ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_history_store.cpp)
  target_include_directories(fuzz_history_store PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_history_store PRIVATE kvcollab_messages kvhost_platform)
  target_compile_definitions(fuzz_history_store PRIVATE KV_BUILD_DIR_PATH="${CMAKE_BINARY_DIR}")
  target_link_options(fuzz_history_store PRIVATE -fsanitize=fuzzer)
  function(_kvcollab_history_fuzz_dependencies)
    if(TARGET VumoData)
      add_dependencies(fuzz_history_store VumoData)
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvcollab_history_fuzz_dependencies)
endif()
