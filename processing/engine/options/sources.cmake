# The processing options: the options object, its property classes and
# its dialog elements.
list(APPEND KV_PROCESSING_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/processing_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_prop_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linear_value_property_class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/advanced_elem_hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_number_elems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_switch_elems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auto_import_elem.cpp
)
list(APPEND KV_PROCESSING_ENGINE_LIBS kvpropdlg kvdlg kvhost_platform)
list(APPEND KV_PROCESSING_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/options_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/processing_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/option_sheet_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/linear_value_class_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/option_elements_test.cpp
)
