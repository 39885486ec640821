# The project object itself: its values and sheet, its file and its module
# set. The handle maps, the merge and the property classes are linked from
# their own parts when they are there.
set(_kvproject_object_libs kvproject_handles kvproject_dialogs kvframework yqcom kvobjcore kvstorage kvhost_platform kvui)
foreach(part kvproject_merge)
  if(TARGET ${part})
    list(APPEND _kvproject_object_libs ${part})
  endif()
endforeach()
kv_module_code(kvproject_object SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/korvel_tools_project.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_list.cpp
  LIBS ${_kvproject_object_libs}
)

list(APPEND KV_PROJECT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/module_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_values_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_module_set_test.cpp
)
list(APPEND KV_PROJECT_TEST_LIBS kvproject_object kvhost_platform kvframework kvstorage)

# The tests reach the project as the host does, through the built module.
function(_kvproject_object_test_module_dependencies)
  if(TARGET project_tests AND TARGET KVProject)
    add_dependencies(project_tests KVProject)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvproject_object_test_module_dependencies)
