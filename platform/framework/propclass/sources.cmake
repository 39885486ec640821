# Property classes: how a property is shown as text and which dialog element
# edits it.
list(APPEND YQCOM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/value_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/property_class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enum_property_class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enum_flag_property_class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_time_property_class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dms_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/degree_property_class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/property_sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/property_class_wrappers.cpp
)
list(APPEND YQCOM_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/value_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/property_class_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/enum_flag_property_class_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/degree_property_class_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/property_sheet_test.cpp
)
