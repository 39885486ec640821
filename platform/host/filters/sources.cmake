# The host's own filters for raw GNSS data: the RINEX import and the
# raw-data export the processing run asks for.
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_worker_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rinex_import_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_data_export_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_filter_classes.cpp
)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/raw_data_filters_test.cpp
)
