# The CAD view's writer, its icons, and the two filters (which make the
# writer sessions). Paths are relative to kml/.
kv_module_code(kvkml_cad SOURCES
  cad/kml_cad_export_session.cpp
  cad/kml_cad_points.cpp
  cad/kml_cad_lines.cpp
  cad/kml_cad_drawings.cpp
  cad/kml_cad_session_maker.cpp
  export/kml_export_filters.cpp
  export/kml_options_page.cpp
  LIBS kvkml_export kvroad kvgdi kvui kvdlg kvpropdlg
)
list(APPEND KV_KML_TESTS cad/tests/kml_cad_export_test.cpp cad/tests/kml_cad_geometry_test.cpp
  export/tests/kml_filters_test.cpp)
list(APPEND KV_KML_TEST_LIBS kvkml_cad)
