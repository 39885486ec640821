# The Earth view commands (earth/). Paths are relative to kml/.
kv_module_code(kvkml_earth SOURCES
  earth/earth_view_session.cpp
  earth/earth_view_command.cpp
  LIBS kvkml_map kvkml_cad kvhost_platform
)
list(APPEND KV_KML_TESTS
  earth/tests/earth_view_test.cpp
)
list(APPEND KV_KML_TEST_LIBS kvkml_earth)
if(KV_BUILD_TESTS)
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/earth/tests/earth_view_test.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS KV_KML_SCHEMA="${PROJECT_SOURCE_DIR}/testdata/kml/kml21.xsd")
endif()
