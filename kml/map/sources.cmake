# The map-view writer (map/). Paths are relative to kml/. Defines its
# library and appends its tests to KV_KML_TESTS and its library to
# KV_KML_TEST_LIBS.
kv_module_code(kvkml_map SOURCES
  map/map_kml_text.cpp
  map/map_descriptions.cpp
  map/map_positions.cpp
  map/track_walk.cpp
  map/vector_groups.cpp
  map/kml_map_export_session.cpp
  map/map_points.cpp
  map/map_tracks.cpp
  map/map_lines.cpp
  map/map_vectors.cpp
  map/map_icons.cpp
  map/kml_map_export_filter.cpp
  LIBS kvkml_cad
)

list(APPEND KV_KML_TESTS
  map/tests/map_text_test.cpp
  map/tests/track_walk_test.cpp
  map/tests/vector_groups_test.cpp
  map/tests/map_points_test.cpp
  map/tests/map_survey_test.cpp
)
list(APPEND KV_KML_TEST_LIBS kvkml_map)
if(KV_BUILD_TESTS)
  # The writers' files are judged against the KML 2.1 schema.
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/map/tests/map_points_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/map/tests/map_survey_test.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS KV_KML_SCHEMA="${PROJECT_SOURCE_DIR}/testdata/kml/kml21.xsd")
endif()
