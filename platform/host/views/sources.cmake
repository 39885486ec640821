# The host's views of a job (map, CAD, occupations): headless windows
# pictured with cairo, and the commands that open and close them.
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/view_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_painter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_site.cpp
)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KV_VIEW_FONTS REQUIRED IMPORTED_TARGET cairo-ft fontconfig freetype2)
list(APPEND KVHOST_LIBS kvgdi PkgConfig::KV_VIEW_FONTS)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/host_views_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/module_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/view_site_test.cpp
)
