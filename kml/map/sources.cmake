# The map-view writer (map/). Paths are relative to kml/. Defines its
# library and appends its tests to KV_KML_TESTS and its library to
# KV_KML_TEST_LIBS.
set(KV_KML_MAP_PURE_SOURCES
  map/map_kml_text.cpp
  map/track_walk.cpp
  map/vector_groups.cpp
)
kv_module_code(kvkml_map_text SOURCES ${KV_KML_MAP_PURE_SOURCES}
  LIBS kvframework kvobjcore kvcom
)

list(APPEND KV_KML_TESTS
  map/tests/map_text_test.cpp
  map/tests/track_walk_test.cpp
  map/tests/vector_groups_test.cpp
)
list(APPEND KV_KML_TEST_LIBS kvkml_map_text)
