# The project's property classes and the dialogs of its sheet: the creation
# date, the grid-to-ground row and dialog, the coordinate-system
# coordinator and the job type.
kv_module_code(kvproject_dialogs SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/remote_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/radio_group_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/property_page_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_to_ground_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_to_ground_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/coordinator_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_type_elem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/project_prop_classes.cpp
  LIBS kvframework kvpropdlg yqcom kvobjcore
)
list(APPEND KV_PROJECT_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/project_dialogs_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/date_class_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/job_type_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/coordinator_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/grid_to_ground_test.cpp
)
list(APPEND KV_PROJECT_TEST_LIBS kvproject_dialogs kvhost_platform)
