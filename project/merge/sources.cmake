# Merging another job into the project: the configuration question, the
# fitting of location records and the object libraries' insert functions.
kv_module_code(kvproject_merge SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/project_merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_option_conflicts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/location_adjust.cpp
  ${CMAKE_CURRENT_LIST_DIR}/insert_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/merge_strings.cpp
  # The rights of users come from the collaboration module, linked by name.
  LIBS kvframework kvpropdlg kvdlg yqcom kvhost_platform $<TARGET_NAME_IF_EXISTS:VumoData>
)
list(APPEND KV_PROJECT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_merge_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/job_options_test.cpp
)
list(APPEND KV_PROJECT_TEST_LIBS kvproject_merge)
