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
  ${CMAKE_CURRENT_LIST_DIR}/project_filter_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_import_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_export_filter.cpp
  LIBS ${_kvproject_object_libs}
)

list(APPEND KV_PROJECT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/module_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_values_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/loaded_job_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_module_set_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_filters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/killed_project_save_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/damaged_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/job_memory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/job_teardown_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_events_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_class_object_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/module_resources_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/landed_job_files_test.cpp
)
list(APPEND KV_PROJECT_TEST_LIBS kvproject_object kvhost_platform kvframework kvstorage)

# The tests reach the project as the host does, through the built module.
function(_kvproject_object_test_module_dependencies)
  if(TARGET project_tests AND TARGET KVProject)
    add_dependencies(project_tests KVProject)
  endif()
  if(TARGET project_tests)
    target_compile_definitions(project_tests PRIVATE
      KV_PROJECT_OBJECT_TEST_DATA="${PROJECT_SOURCE_DIR}/project/object/tests/data")
  endif()
  if(TARGET fuzz_project_file AND TARGET KVProject)
    add_dependencies(fuzz_project_file KVProject)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvproject_object_test_module_dependencies)

# Any byte image loaded as a job: built with KV_FUZZ=ON (clang).
if(KV_FUZZ)
  add_executable(fuzz_project_file ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_project_file.cpp)
  target_include_directories(fuzz_project_file PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_project_file PRIVATE kvhost_platform kvstorage kvobjcore kvcom yqcom)
  target_compile_definitions(fuzz_project_file PRIVATE KV_BUILD_DIR_PATH="${CMAKE_BINARY_DIR}")
  target_link_options(fuzz_project_file PRIVATE -fsanitize=fuzzer)
endif()
