# The remote users dialog and its users-and-groups tree. The users, groups
# and rights are VumoData's classes, reached by class id only.
kv_module_code(kvproject_users SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/remote_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_users_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_user_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote_users_dlg.cpp
  LIBS kvframework kvpropdlg yqcom kvobjcore kvhost_platform
)
list(APPEND KV_PROJECT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_users_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_users_dialog_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_users_tree_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_users_shortcuts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/remote_users_list_test.cpp
)
list(APPEND KV_PROJECT_TEST_LIBS kvproject_users kvstorage)

# The tests load the built VumoData module, as the host does.
function(_kvproject_users_test_dependencies)
  if(TARGET project_tests AND TARGET VumoData)
    add_dependencies(project_tests VumoData)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvproject_users_test_dependencies)
