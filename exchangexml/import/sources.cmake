# The import filter, its session and the element importers. Paths are
# relative to exchangexml/.

set(KV_EXCHANGEXML_IMPORT_SOURCES
  import/import_values.cpp
  import/import_writes.cpp
  import/import_state.cpp
  import/import_layers_codes.cpp
  import/import_points.cpp
  import/import_bound_changes.cpp
  import/import_cameras.cpp
  import/exchange_xml_import_session.cpp
  import/exchange_xml_import_filter.cpp
)
# --- level, total-station and GPS importers (ImportLevelRun,
# ImportLevelObservation, ImportTSStation, ImportTSObservation,
# ImportGPSOccupation, ImportGPSObservation): append their files here and
# drop import/import_pending.cpp, which answers false for all six until then ---
list(APPEND KV_EXCHANGEXML_IMPORT_SOURCES
  import/import_element_rules.cpp
  import/import_survey_codes.cpp
  import/import_local_frame.cpp
  import/import_level.cpp
  import/import_total_station.cpp
  import/import_gps_occupation.cpp
  import/import_gps_observation.cpp
)
# --- end of the later importers' list ---

kv_module_code(kvexchangexml_import SOURCES ${KV_EXCHANGEXML_IMPORT_SOURCES}
  LIBS kvexchangexml kvframework kvhost_platform kvgeo kvobjcore kvcom
)

list(APPEND KV_EXCHANGEXML_TESTS
  import/tests/import_values_test.cpp
  import/tests/whole_file_import_test.cpp
  import/tests/change_file_import_test.cpp
  import/tests/hostile_file_import_test.cpp
)
# --- tests of the later importers: append here ---
list(APPEND KV_EXCHANGEXML_TESTS
  import/tests/level_import_test.cpp
  import/tests/ts_import_test.cpp
  import/tests/gps_import_test.cpp
  import/tests/survey_round_trip_test.cpp
)
# End-to-end change files between two projects of the real project module.
list(APPEND KV_EXCHANGEXML_TESTS
  import/tests/change_file_round_trip_test.cpp
)
# --- end of the later importers' tests ---

list(APPEND KV_EXCHANGEXML_TEST_LIBS kvexchangexml_import)

# The end-to-end change-file tests load the built KVProject module.
function(_kvexchangexml_import_test_module_dependencies)
  if(TARGET exchangexml_tests AND TARGET KVProject)
    add_dependencies(exchangexml_tests KVProject)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _kvexchangexml_import_test_module_dependencies)
