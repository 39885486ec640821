# The host's object model: the schema rows, the one generic object class
# behind them, and the fixture files tests load objects from.
find_package(LibXml2 REQUIRED)
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/host_schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_schema_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_schema_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_schema_survey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_schema_drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_proxies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_stored_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_positions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_geo_faces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_factory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_behaviours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_observation_ends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_kinematic_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_forwarding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_drawing_faces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_picture_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_residuals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_raw_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_rinex_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_source_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_object_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_property_classes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_point_coordinates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_gps_vector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_grid_systems.cpp
)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_store_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_stored_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_links_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_changes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_fixture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_kinematic_rays_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_observation_ends_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_unit_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_residuals_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_rinex_import_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_report_rows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_drawing_faces_test.cpp
  ${PROJECT_SOURCE_DIR}/platform/gnssraw/tests/gnss_test_support.cpp
  ${PROJECT_SOURCE_DIR}/platform/framework/objstore/tests/memory_storage.cpp
)
list(APPEND KVHOST_LIBS kvgeo kvgnssraw kvgdi LibXml2::LibXml2)
