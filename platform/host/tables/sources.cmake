# The host's table views (points, codes, layers) with their CF_TEXT form,
# and the categories of the host's own commands.
list(APPEND KVHOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_views.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_command_categories.cpp
)
list(APPEND KVHOST_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/tests/table_views_test.cpp
)
