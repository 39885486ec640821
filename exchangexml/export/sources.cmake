# The exporter: the document assembly, the change file, and the element
# exporters of each kind of survey data. Paths are relative to exchangexml/.

set(KV_EXCHANGEXML_EXPORT_SOURCES
  export/exchange_xml_exporter.cpp
  export/exporter_values.cpp
  export/exporter_points_codes.cpp
)
# --- element exporters of GPS, total station/level, images (h35 adds here) ---
list(APPEND KV_EXCHANGEXML_EXPORT_SOURCES
  export/exporter_attribute_writes.cpp
  export/exporter_gps.cpp
  export/exporter_ts_level.cpp
  export/exporter_images.cpp
  export/picture_file_copy.cpp
)
# --- end of h35's list ---
# The file type, the export filter and its session.
list(APPEND KV_EXCHANGEXML_EXPORT_SOURCES
  export/exchange_xml_file.cpp
  export/exchange_xml_export_filter.cpp
)

kv_module_code(kvexchangexml_export SOURCES ${KV_EXCHANGEXML_EXPORT_SOURCES}
  LIBS kvexchangexml kvframework kvhost_platform kvgeo kvobjcore kvcom
)

list(APPEND KV_EXCHANGEXML_TESTS
  export/tests/export_whole_project_test.cpp
  export/tests/export_change_file_test.cpp
)
# --- tests of the GPS, total station/level, images exporters (h35 adds here) ---
list(APPEND KV_EXCHANGEXML_TESTS
  export/tests/gps_export_test.cpp
  export/tests/ts_level_export_test.cpp
  export/tests/image_export_test.cpp
)
# --- end of h35's test list ---
list(APPEND KV_EXCHANGEXML_TESTS
  export/tests/export_filter_test.cpp
  export/tests/library_changes_export_test.cpp
)

list(APPEND KV_EXCHANGEXML_TEST_LIBS kvexchangexml_export)

# The filter tests load the built VumoData module, as the host does; the
# module is made in a later layer, so the dependency is added at the end.
function(_kvexchangexml_test_module_dependencies)
  if(TARGET exchangexml_tests AND TARGET VumoData)
    add_dependencies(exchangexml_tests VumoData)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvexchangexml_test_module_dependencies)
