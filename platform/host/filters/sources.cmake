# The host's own filters for raw GNSS data: the RINEX import and the
# raw-data export the processing run asks for; and the import of a file
# handed over as a data object, through those filters.
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_worker_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rinex_import_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_data_export_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_filter_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_source_import.cpp
)
list(APPEND KVHOST_LIBS kvshell)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/raw_data_filters_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/data_source_import_test.cpp
)
