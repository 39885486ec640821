# The session both KML writers share, the document tree and the text
# conventions. Paths are relative to kml/.
kv_module_code(kvkml_export SOURCES
  export/kml_text.cpp
  export/kml_tree.cpp
  export/kml_export_session.cpp
  LIBS kvframework kvhost_platform kvgeo kvxml kvobjcore kvcom LibXml2::LibXml2
)
list(APPEND KV_KML_TESTS export/tests/kml_text_test.cpp export/tests/kml_session_test.cpp)
list(APPEND KV_KML_TEST_LIBS kvkml_export)
